#pragma once
// One OrvaLume per user session: two running copies would each hook the keyboard and type
// every replacement twice. The first instance holds the session's lock and listens on a local
// socket; a later start asks it to bring its window forward and ends.
//
// The lock is the system's (platform/instance_lock.h): it ends with its process, however the
// process ends, so a forced end or a crash never keeps the next start out. The lock decides;
// the socket only carries the request, so a copy that is still ending (a restart) is waited for
// rather than asked. Linux: the lock file and the socket lie in the user's private folder
// (platform::private_runtime_folder); the socket answers only the program's own short request,
// to a few connections at a time, each given a second; anything else is cut off. Windows: a
// mutex of the session and a message-only window (platform::answer_instance_calls), both named
// for the user and the session, nothing on disk and no thread (a pipe server would keep two
// threads of the system's pool waiting for the whole run).
#include <QObject>
#include <QString>
#include <memory>

#include "platform/instance_lock.h"

class QLocalServer;
class QLocalSocket;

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
    // the wait for an instance that holds the lock but does not answer (one that is ending).
    Claim claim(int wait_ms = 5000);

    // The session key of the current user session: the user and the session.
    static QString session_key();
    QString server_name() const;

    // At most this many connections are served at once, each for at most CONNECTION_MS.
    static constexpr int MAX_CONNECTIONS = 8;
    static constexpr int CONNECTION_MS = 1000;

signals:
    // Another start asked this instance to show its window.
    void activation_requested();

private:
    QString _digest() const;
    bool _ask_running_instance(int timeout_ms);
    void _listen();
    void _serve(QLocalSocket* socket);
    void _forget_the_old_lock_file() const;

    QString key_;
    std::unique_ptr<platform::InstanceLock> lock_;
    std::unique_ptr<platform::InstanceCallAnswer> call_answer_;  // Windows
    std::unique_ptr<QLocalServer> server_;
};
