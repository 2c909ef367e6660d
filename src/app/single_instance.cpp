#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "base/console.h"
#include "platform/foreground.h"

namespace {

const QByteArray ACTIVATE = "activate\n";
const QByteArray ACTIVATED = "ok\n";

QString _runtime_folder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), key_(key.isEmpty() ? session_key() : key) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::session_key() {
    // The user's own folders already tell users apart; the display tells their sessions apart.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    const QString display =
        qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY"));
    return user + QLatin1Char('@') + display;
}

QString SingleInstance::_digest() const {
    // Local socket names become file names (Linux) or pipe names (Windows): a digest of the key.
    return QString::fromLatin1(
        QCryptographicHash::hash(key_.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString SingleInstance::lock_path() const {
    return _runtime_folder() + QStringLiteral("/orvalume-") + _digest() + QStringLiteral(".lock");
}

QString SingleInstance::server_name() const {
#if defined(Q_OS_WIN)
    return QStringLiteral("OrvaLume-") + _digest();
#else
    return _runtime_folder() + QStringLiteral("/orvalume-") + _digest();
#endif
}

SingleInstance::Claim SingleInstance::claim(int wait_ms) {
    lock_ = std::make_unique<QLockFile>(lock_path());
    // The lock of an instance that died (no process of that number any more) is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        _listen();
        return Claim::First;
    }

    if (_ask_running_instance(std::min(wait_ms, 2000)))
        return Claim::AlreadyRunning;
    // No answer: the other one is ending (a restart) or stuck. Its lock goes with it.
    if (lock_->tryLock(wait_ms)) {
        _listen();
        return Claim::First;
    }
    return Claim::Unavailable;
}

bool SingleInstance::_ask_running_instance(int timeout_ms) {
    // The user has just started this process: it may hand the foreground on.
    platform::let_another_process_take_the_foreground();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        QLocalSocket socket;
        socket.connectToServer(server_name());
        if (socket.waitForConnected(200)) {
            socket.write(ACTIVATE);
            socket.waitForBytesWritten(200);
            const int left = static_cast<int>(std::max<qint64>(timeout_ms - clock.elapsed(), 1));
            while (socket.bytesAvailable() < ACTIVATED.size() && socket.waitForReadyRead(left)) {
            }
            if (socket.readAll().startsWith(ACTIVATED))
                return true;
            return false;  // connected but no answer: the other instance is ending
        }
        // Between its lock and its socket: a moment later it listens.
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::_listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket file left by an instance that died is ours to remove.
    QLocalServer::removeServer(server_name());
    if (!server_->listen(server_name())) {
        // Still the only instance (the lock says so); later starts just cannot call it.
        console::print_line(
            "[Avertissement] OrvaLume ne pourra pas être rappelé par un second "
            "lancement : " +
            server_->errorString().toStdString());
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().contains(ACTIVATE.trimmed()))
                    return;
                socket->write(ACTIVATED);
                socket->flush();
                emit activation_requested();
            });
        }
    });
}
