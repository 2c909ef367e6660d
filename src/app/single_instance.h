#pragma once
// One OrvaLume per user session: two running copies would each hook the keyboard and type
// every replacement twice. The first instance holds a lock file and listens on a local socket;
// a later start asks it to bring its window forward and ends.
//
// The lock file and the socket lie in the user's runtime folder (XDG_RUNTIME_DIR on Linux, the
// temporary folder on Windows) under a name that holds the display (an X session of its own
// is a session of its own). The lock decides; the socket only carries the request, so a copy
// that is still ending (a restart) is waited for rather than asked.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        First,           // this process is the instance; it now answers later starts
        AlreadyRunning,  // another instance runs and was asked to come forward
        Unavailable,     // another instance holds the lock and does not answer
    };

    // `key` names the session (tests give their own); empty: the current user session.
    explicit SingleInstance(const QString& key = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the instance that holds it to come forward. `wait_ms` bounds
    // the wait for an instance that is ending.
    Claim claim(int wait_ms = 5000);

    // The session key of the current user session.
    static QString session_key();
    QString lock_path() const;
    QString server_name() const;

signals:
    // Another start asked this instance to show its window.
    void activation_requested();

private:
    QString _digest() const;
    bool _ask_running_instance(int timeout_ms);
    void _listen();

    QString key_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};
