// Settings writes survive kills: a child process writes the settings in a loop and is killed
// with SIGKILL at random moments. After every kill config.json is complete, valid, holds every
// key and either the last value the child reported written or the one it was writing; the next
// start leaves no temporary file of the writes behind.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include "config/config.h"
#include "config/file_io.h"
#include "config/json_reader.h"
#include "config/paths.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr int KILLS = 100;
constexpr int PADDING_KEYS = 300;  // a few kilobytes per write, so that kills land inside writes

QStringList leftovers(const QString& folder) {
    QStringList names = QDir(folder).entryList({"config.json*"}, QDir::Files | QDir::Hidden);
    names.removeAll("config.json");
    return names;
}

// The leftovers the next start is to remove: not those whose name reads as a word, which
// stay as the user's (file_io::is_stale_temporary).
QStringList stale(const QStringList& names) {
    QStringList own;
    for (const QString& name : names)
        if (file_io::is_stale_temporary(QStringLiteral("config.json"), name))
            own << name;
    return own;
}

}  // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private slots:
    void killed_writer_leaves_old_or_new_settings();
};

void TestCrashSafety::killed_writer_leaves_old_or_new_settings() {
    TestEnv::Options options;
    options.copy_languages = false;
    options.copy_assets = false;
    TestEnv env(options);
    Json initial = Json::object();
    for (int i = 0; i < PADDING_KEYS; ++i)
        initial["pad" + std::to_string(i)] = "value " + std::to_string(i);
    initial["counter"] = 0;
    env.write_file("config.json", QByteArray::fromStdString(format_config(initial)));
    const Json defaults = ConfigManager(paths::Mode::Development, env.root()).config();
    const std::size_t key_count = defaults.size();
    QVERIFY(key_count > PADDING_KEYS);

    long long acknowledged = 0;  // the last value known to be written
    int caught_mid_write = 0;    // kills that left a new temporary file (before the next start)
    QRandomGenerator random(20240517);
    for (int round = 0; round < KILLS; ++round) {
        const QStringList before = leftovers(env.root());
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(CONFIG_WRITER_CHILD), {env.root()});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // Wait for its first write, then kill it somewhere in the following ones.
        QVERIFY2(child.waitForReadyRead(10000), "the child wrote nothing");
        QThread::usleep(random.bounded(8000));
        child.kill();  // SIGKILL
        QVERIFY(child.waitForFinished(10000));

        const QList<QByteArray> printed = child.readAllStandardOutput().trimmed().split('\n');
        QVERIFY(!printed.isEmpty());
        bool number = false;
        const long long last_printed = printed.last().toLongLong(&number);
        QVERIFY2(number, printed.last().constData());
        QVERIFY(last_printed > acknowledged);
        acknowledged = last_printed;

        const json_reader::Result written =
            json_reader::parse(env.read_file("config.json").toStdString());
        QVERIFY2(written.ok() && written.value.is_object(), written.message.c_str());
        QCOMPARE(written.value.size(), key_count);
        const long long on_disk = written.value.at("counter").get<long long>();
        QVERIFY2(on_disk == acknowledged || on_disk == acknowledged + 1,
                 qPrintable(QStringLiteral("round %1: %2 on disk, %3 reported")
                                .arg(round)
                                .arg(on_disk)
                                .arg(acknowledged)));
        acknowledged = on_disk;
        for (const QString& name : leftovers(env.root()))
            if (!before.contains(name)) {
                ++caught_mid_write;
                break;
            }
    }
    qInfo("%d of %d kills left a temporary file behind", caught_mid_write, KILLS);

    // The next start removes what the kills left (each child's start has removed the earlier
    // ones already).
    const ConfigManager next(paths::Mode::Development, env.root());
    QCOMPARE(stale(leftovers(env.root())), QStringList());
    QCOMPARE(next.get("counter"), Json(acknowledged));
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
