// One instance per session, as starts meet it: a first instance (single_instance_child, a
// process of its own) and later starts, after the first ended by force or crashed, with the
// leftovers of ended instances in its folder, with another user's files in the shared
// temporary folder, and with the socket flooded with connections.
//
// A start "without waiting" is claim(0): it may ask a running instance to come forward, but it
// waits for no lock. The old lock file outlived a forced end and made such starts fail.
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "app/single_instance.h"
#include "test_env.h"

namespace {

QString unique_key() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The first instance, in a process of its own.
class Child {
public:
    explicit Child(const QString& key, const QStringList& more = {}) {
        process_.setProgram(QStringLiteral(SINGLE_INSTANCE_CHILD));
        process_.setArguments(QStringList{key} + more);
        process_.start();
    }
    ~Child() {
        process_.closeWriteChannel();  // ends it in order
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // The next line it prints (empty when none comes within `timeout_ms`), this process's
    // events handled meanwhile (an instance of the test's own answers).
    QString next_line(int timeout_ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < timeout_ms &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(10);
            QCoreApplication::processEvents();
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    void end_with(int signal) {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// The environment variable `name` set (or removed, for a null value) for a while.
class Variable {
public:
    Variable(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Variable() {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }

private:
    const char* name_;
    QByteArray saved_;
};

// A user of the machine made for one test and removed after it.
class ThrowAwayUser {
public:
    ThrowAwayUser() : name_(QStringLiteral("orvt%1").arg(::getpid())) {
        if (QProcess::execute(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell",
                                                          "/usr/sbin/nologin", name_}) != 0)
            return;
        if (const passwd* entry = ::getpwnam(name_.toLocal8Bit().constData()))
            uid_ = entry->pw_uid, gid_ = entry->pw_gid;
    }
    ~ThrowAwayUser() { QProcess::execute(QStringLiteral("userdel"), {name_}); }

    bool made() const { return uid_ != 0; }
    // Gives `path` (not what a link points to) to this user.
    bool owns(const QString& path) const {
        return ::lchown(path.toLocal8Bit().constData(), uid_, gid_) == 0;
    }
    uid_t uid() const { return uid_; }

private:
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

bool is_private_folder_of_ours(const QString& path) {
    struct stat info {};
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// The names earlier versions used in the shared temporary folder.
QString old_name(const QString& folder, const QString& key) {
    return folder + QStringLiteral("/orvalume-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void a_later_start_brings_the_first_forward();
    void after_a_forced_end_the_next_start_is_first_data();
    void after_a_forced_end_the_next_start_is_first();
    void leftovers_of_an_ended_instance_are_no_obstacle();
    void another_users_files_in_the_shared_temporary_folder_data();
    void another_users_files_in_the_shared_temporary_folder();
    void the_socket_answers_only_its_request_and_stays_data();
    void the_socket_answers_only_its_request_and_stays();
};

void TestSingleInstance::a_later_start_brings_the_first_forward() {
    TestEnv env;
    const QString key = unique_key();
    Child first(key);
    QCOMPARE(first.next_line(), QStringLiteral("first"));
    SingleInstance later(key);
    QCOMPARE(later.claim(0), SingleInstance::Claim::AlreadyRunning);
    QCOMPARE(first.next_line(), QStringLiteral("activated"));
    // Another session's key is an instance of its own.
    SingleInstance elsewhere(unique_key());
    QCOMPARE(elsewhere.claim(0), SingleInstance::Claim::First);
}

void TestSingleInstance::after_a_forced_end_the_next_start_is_first_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("killed (taskkill /F, kill -9)") << int(SIGKILL);
    QTest::newRow("crashed") << int(SIGSEGV);
}

void TestSingleInstance::after_a_forced_end_the_next_start_is_first() {
    QFETCH(int, signal);
    TestEnv env;
    const QString key = unique_key();
    for (int round = 0; round < 3; ++round) {
        Child instance(key);
        QCOMPARE(instance.next_line(), QStringLiteral("first"));
        instance.end_with(signal);
    }
    SingleInstance next(key);
    QCOMPARE(next.claim(0), SingleInstance::Claim::First);
    // And it is the instance: a later start finds it.
    Child later(key);
    QCOMPARE(later.next_line(), QStringLiteral("running"));
}

void TestSingleInstance::leftovers_of_an_ended_instance_are_no_obstacle() {
    TestEnv env;
    const QString key = unique_key();
    const QString socket = SingleInstance(key).server_name();
    QVERIFY(!socket.isEmpty());
    // The socket's file and the lock file, as an instance that died left them: a lock file
    // of the kind earlier versions kept, naming this very process (under wine a new process
    // often gets the number of the one that was ended).
    for (const QString& path : {socket, socket + QStringLiteral(".lock")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QCoreApplication::applicationName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n');
    }
    SingleInstance first(key);
    QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    Child later(key);
    QCOMPARE(later.next_line(), QStringLiteral("running"));
}

void TestSingleInstance::another_users_files_in_the_shared_temporary_folder_data() {
    QTest::addColumn<QString>("in_the_way");
    QTest::newRow("a folder of theirs, open to all") << QStringLiteral("folder");
    QTest::newRow("a link of theirs to a folder of theirs") << QStringLiteral("link");
    QTest::newRow("a file of theirs") << QStringLiteral("file");
}

void TestSingleInstance::another_users_files_in_the_shared_temporary_folder() {
    QFETCH(QString, in_the_way);
    if (::geteuid() != 0)
        QSKIP("makes a throw-away user of the machine (useradd): run as root");
    TestEnv env;
    ThrowAwayUser other;
    QVERIFY2(other.made(), "useradd did not make the throw-away user");
    // A shared temporary folder as /tmp is (sticky, open to all), without a runtime folder
    // (startx, su).
    QTemporaryDir shared;
    QVERIFY(::chmod(shared.path().toLocal8Bit().constData(), 01777) == 0);
    const Variable temporary("TMPDIR", shared.path().toLocal8Bit());
    const Variable runtime("XDG_RUNTIME_DIR", QByteArray());
    const Variable cache("XDG_CACHE_HOME", QByteArray());
    const QString key = unique_key();

    // The other user's, where this user's private folder would be made.
    const QString ours = shared.path() + QStringLiteral("/orvalume-%1").arg(::geteuid());
    const QString theirs = shared.path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkdir(theirs));
    QVERIFY(other.owns(theirs));
    if (in_the_way == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(ours));
        QVERIFY(::chmod(ours.toLocal8Bit().constData(), 0777) == 0);
    } else if (in_the_way == QLatin1String("link")) {
        QVERIFY(QFile::link(theirs, ours));
    } else {
        QFile file(ours);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(other.owns(ours));
    // And where earlier versions had the lock and the socket: names anyone can foresee.
    for (const QString& path :
         {old_name(shared.path(), key) + QStringLiteral(".lock"), old_name(shared.path(), key)}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(other.owns(path));
    }

    Child first(key, {"--wait", "0"});
    QCOMPARE(first.next_line(), QStringLiteral("first"));
    SingleInstance later(key);
    QCOMPARE(later.claim(0), SingleInstance::Claim::AlreadyRunning);
    QCOMPARE(first.next_line(), QStringLiteral("activated"));
    // In a folder of this user's own, which nobody else may enter, away from theirs.
    const QString folder = QFileInfo(later.server_name()).path();
    QVERIFY2(is_private_folder_of_ours(folder), qPrintable(folder));
    QVERIFY2(!QFileInfo(folder).canonicalFilePath().startsWith(shared.path()), qPrintable(folder));
    // Their files are as they were.
    struct stat info {};
    QVERIFY(::lstat(ours.toLocal8Bit().constData(), &info) == 0);
    QCOMPARE(info.st_uid, other.uid());
}

void TestSingleInstance::the_socket_answers_only_its_request_and_stays_data() {
    QTest::addColumn<QByteArray>("sent");  // by each of the many connections
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("another request") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    QTest::newRow("the request, then more") << QByteArray("orvalume:activate\nmore and more");
}

void TestSingleInstance::the_socket_answers_only_its_request_and_stays() {
    QFETCH(QByteArray, sent);
    TestEnv env;
    // Enough files for this test's own end of the connections.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    constexpr int CONNECTIONS = 1400;
    if (limit.rlim_cur < CONNECTIONS + 200 && limit.rlim_max >= CONNECTIONS + 200) {
        limit.rlim_cur = CONNECTIONS + 200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QVERIFY2(limit.rlim_cur >= CONNECTIONS + 200, "too few files allowed for the test itself");
    const QString key = unique_key();
    // The instance may hold far fewer files than there are connections.
    Child first(key, {"--fd-limit", "256"});
    QCOMPARE(first.next_line(), QStringLiteral("first"));
    const QString name = SingleInstance(key).server_name();

    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < CONNECTIONS; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(name);
        if (!sent.isEmpty())
            flood.back()->write(sent);
    }
    const auto still_open = [&] {
        int count = 0;
        for (const auto& socket : flood)
            count += socket->state() != QLocalSocket::UnconnectedState ? 1 : 0;
        return count;
    };
    // Each is cut: at once beyond the few served together, the others within their time.
    QTRY_COMPARE_WITH_TIMEOUT(still_open(), 0, 20000);
    SingleInstance later(key);
    QCOMPARE(later.claim(0), SingleInstance::Claim::AlreadyRunning);
    QVERIFY(QFileInfo(name).exists());
    // Only the program's own request brought it forward.
    QStringList lines;
    for (QString line; !(line = first.next_line(500)).isEmpty();)
        lines << line;
    const int by_flood = sent.startsWith("orvalume:activate\n") ? 1 : 0;
    QVERIFY2(lines.size() >= 1 && lines.count(QStringLiteral("activated")) == lines.size(),
             qPrintable(lines.join(", ")));
    if (!by_flood)
        QCOMPARE(lines.size(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
