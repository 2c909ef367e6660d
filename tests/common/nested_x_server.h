#pragma once
// Keys typed as a real keyboard's, for tests of the X11 path: an outer X server of the test's
// own (Xvfb) and, inside it, a nested one (Xephyr) whose keyboard is a device fed by the keys
// the outer server delivers to its window. Keys typed on the outer server with XTEST therefore
// reach the nested server's clients as device input, which a server grab does not hold (unlike
// a client's XTEST requests, such as xdotool's on the same server).
//
// Both servers choose their display numbers themselves (-displayfd). The nested server has the
// US layout; its auto-repeat is off unless asked for. Linux only.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

class NestedXServer {
public:
    struct Key {
        QString keysym;   // an X keysym name of the US layout: "a", "apostrophe", "BackSpace"
        int gap_ms = 0;   // from the previous key's press to this key's
        int hold_ms = 8;  // from its press to its release (longer than the next gap: roll-over)
    };

    NestedXServer();
    ~NestedXServer();
    NestedXServer(const NestedXServer&) = delete;
    NestedXServer& operator=(const NestedXServer&) = delete;

    // Whether both servers run; why not, when they do not.
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString outer_display() const { return outer_display_; }  // ":N"
    QString inner_display() const { return inner_display_; }

    // Runs a program against the nested server (setxkbmap, xset); empty when it ended with 0.
    QString run_inner(const QString& program, const QStringList& arguments) const;

    // The keys of `text` (printable ASCII, as on a US keyboard), `gap_ms` apart.
    static std::vector<Key> keys_of(const QString& text, int gap_ms, int hold_ms = 8);
    // Types `keys` on the nested server's keyboard, each key's press and release at its time
    // (a key that needs Shift is typed with the left Shift held around it). Keeps the caller's
    // event loop running meanwhile; returns once the last key is released.
    void type(const std::vector<Key>& keys);
    // Presses or releases one key of the keyboard and waits until the outer server has it.
    void press(const QString& keysym, bool down);

private:
    QProcess outer_, inner_;
    QString outer_display_, inner_display_;
    QString error_;
    unsigned long inner_window_ = 0;  // the nested server's window on the outer one
};
