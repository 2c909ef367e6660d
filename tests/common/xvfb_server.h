#pragma once
// An X server of the test's own (Xvfb, the display number chosen by the server itself), for
// tests that start programs on it or make it go away. Not for tests that are themselves
// clients of their display: those run under run_under_xvfb.sh.
#include <QProcess>
#include <QString>

class XvfbServer {
public:
    // Starts the server with the US layout; `ok()` tells whether it runs.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }  // ":N"
    // Ends the server at once (SIGKILL), as when the session's X server dies.
    void kill();
    // Runs a program with DISPLAY set to this server; empty when it ended with 0.
    QString run(const QString& program, const QStringList& arguments, int timeout_ms = 15000) const;

private:
    QProcess server_;
    QString display_;
};
