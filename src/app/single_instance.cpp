#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "base/console.h"
#include "platform/foreground.h"

namespace {

// The one request the socket answers, and its answer.
const QByteArray ACTIVATE = "orvalume:activate\n";
const QByteArray ACTIVATED = "orvalume:ok\n";
// How long a later start tries to reach the instance that holds the lock.
constexpr int ASK_MS = 2000;

QString _user() { return qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME")); }

QString _digest_of(const QString& key) {
    // Local socket names become file names (Linux) or window class names (Windows): a digest of
    // the key.
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), key_(key.isEmpty() ? session_key() : key) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::session_key() {
    // The user, and the session (an X display of its own is a session of its own).
    return _user() + QLatin1Char('@') + QString::fromStdString(platform::session_name());
}

QString SingleInstance::_digest() const { return _digest_of(key_); }

QString SingleInstance::server_name() const {
#if defined(Q_OS_WIN)
    return QStringLiteral("OrvaLume-") + _digest();
#else
    const QString folder = QString::fromStdString(platform::private_runtime_folder());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/orvalume-") + _digest();
#endif
}

SingleInstance::Claim SingleInstance::claim(int wait_ms) {
    const std::string name = _digest().toStdString();
    using Status = platform::InstanceLockResult::Status;
    platform::InstanceLockResult taken = platform::take_instance_lock(name, 0);
    if (taken.status == Status::held) {
        if (_ask_running_instance(ASK_MS))
            return Claim::AlreadyRunning;
        // No answer: the other one is ending (a restart) or stuck. Its lock goes with it.
        taken = platform::take_instance_lock(name, wait_ms);
        if (taken.status == Status::held)
            return Claim::Unavailable;
    }
    if (taken.status == Status::failed)
        console::print_line(
            "[Avertissement] OrvaLume ne peut pas s'assurer d'être lancé une seule fois (" +
            taken.reason + ").");
    lock_ = std::move(taken.lock);
    _forget_the_old_lock_file();
    _listen();
    return Claim::First;
}

void SingleInstance::_forget_the_old_lock_file() const {
#if defined(Q_OS_WIN)
    // Earlier versions left their lock file in the profile folder; the lock is ours now.
    const QString old_key =
        _user() + QLatin1Char('@') +
        qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY"));
    QFile::remove(QDir::homePath() + QStringLiteral("/orvalume-") + _digest_of(old_key) +
                  QStringLiteral(".lock"));
#endif
}

bool SingleInstance::_ask_running_instance(int timeout_ms) {
    const QString name = server_name();
    if (name.isEmpty())
        return false;
    // The user has just started this process: it may hand the foreground on.
    platform::let_another_process_take_the_foreground();
    QElapsedTimer clock;
    clock.start();
#if defined(Q_OS_WIN)
    while (clock.elapsed() < timeout_ms) {
        switch (platform::call_instance(name.toStdString(), 200)) {
            case platform::InstanceCall::answered:
                return true;
            case platform::InstanceCall::no_answer:
                return false;  // there but not answering: the other instance is ending
            case platform::InstanceCall::not_found:
                break;  // between its lock and its window: a moment later it answers
        }
        QThread::msleep(50);
    }
    return false;
#else
    while (clock.elapsed() < timeout_ms) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(200)) {
            socket.write(ACTIVATE);
            socket.waitForBytesWritten(200);
            while (socket.bytesAvailable() < ACTIVATED.size() &&
                   socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < timeout_ms)
                socket.waitForReadyRead(static_cast<int>(
                    std::max<qint64>(std::min<qint64>(timeout_ms - clock.elapsed(), 200), 1)));
            if (socket.readAll().startsWith(ACTIVATED))
                return true;
            if (socket.state() == QLocalSocket::ConnectedState)
                return false;  // connected but no answer: the other instance is ending
            // Cut off (it serves a few connections at a time): once more, a moment later.
        }
        // Or between its lock and its socket: a moment later it listens.
        QThread::msleep(50);
    }
    return false;
#endif
}

void SingleInstance::_listen() {
    const QString name = server_name();
    if (name.isEmpty())
        return;
#if defined(Q_OS_WIN)
    // The call arrives as a message to a window of this thread; what it asks for is done from
    // the event loop, after the answer.
    call_answer_ = platform::answer_instance_calls(name.toStdString(), [this] {
        QMetaObject::invokeMethod(this, &SingleInstance::activation_requested,
                                  Qt::QueuedConnection);
    });
    if (!call_answer_)
        console::print_line(
            "[Avertissement] OrvaLume ne pourra pas être rappelé par un second lancement : "
            "la fenêtre d'appel n'a pas pu être créée.");
#else
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(MAX_CONNECTIONS);
    // We hold the lock: a socket file left by an instance that died is ours to remove.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        // Still the only instance (the lock says so); later starts just cannot call it.
        console::print_line(
            "[Avertissement] OrvaLume ne pourra pas être rappelé par un second "
            "lancement : " +
            server_->errorString().toStdString());
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            _serve(socket);
    });
#endif
}

void SingleInstance::_serve(QLocalSocket* socket) {
    // Every connection ends as a deleted socket; until then it counts as served (the sockets
    // are the server's children), so that no number of them can use up the process's files.
    const auto cut = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (server_->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > MAX_CONNECTIONS) {
        cut();
        return;
    }
    socket->setReadBufferSize(ACTIVATE.size());
    QTimer::singleShot(CONNECTION_MS, socket, cut);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, cut] {
        const QByteArray got = socket->peek(ACTIVATE.size());
        if (!ACTIVATE.startsWith(got)) {
            cut();  // not the program's request
            return;
        }
        if (got.size() < ACTIVATE.size())
            return;  // the rest is still to come
        socket->read(ACTIVATE.size());
        socket->write(ACTIVATED);
        socket->flush();
        socket->disconnectFromServer();
        emit activation_requested();
    });
}
