// Settings writes survive kills: a child process writes the settings in a loop and is killed
// with SIGKILL at random moments. After every kill config.json is complete, valid, holds every
// key and either the last value the child reported written or the one it was writing; the next
// start leaves no temporary file of the writes behind. The same for the statistics (stats.json).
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
#include "config/statistics.h"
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
    void killed_writer_leaves_old_or_new_statistics();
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

void TestCrashSafety::killed_writer_leaves_old_or_new_statistics() {
    TestEnv::Options options;
    options.copy_languages = false;
    options.copy_assets = false;
    TestEnv env(options);
    // A year of days in twenty languages: writes of about 200 kB, so that kills land inside.
    Json days = Json::object();
    const QDate last(2024, 6, 3);
    for (int back = 1; back < statistics::KEPT_DAYS; ++back) {
        Json languages = Json::object();
        for (int l = 0; l < 20; ++l)
            languages["Langue " + std::to_string(l)] = 1;
        days[last.addDays(-back).toString(Qt::ISODate).toStdString()] = languages;
    }
    const long long initial = 20LL * (statistics::KEPT_DAYS - 1);
    env.write_file("stats.json",
                   QByteArray::fromStdString(Json{{"version", 1}, {"days", days}}.dump()));

    long long acknowledged = initial;
    QRandomGenerator random(20240603);
    for (int round = 0; round < KILLS / 2; ++round) {
        QProcess child;
        child.start(QStringLiteral(STATISTICS_WRITER_CHILD), {env.root()});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QVERIFY2(child.waitForReadyRead(10000), "the child wrote nothing");
        QThread::usleep(random.bounded(20000));
        child.kill();  // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        const QList<QByteArray> printed = child.readAllStandardOutput().trimmed().split('\n');
        const long long reported = printed.last().toLongLong();
        QVERIFY(reported > acknowledged);

        // Whole and valid, with the last total reported written or the one being written.
        std::string detail;
        const std::optional<statistics::Counts> counts =
            statistics::parse(env.read_file("stats.json").toStdString(), &detail);
        QVERIFY2(counts, detail.c_str());
        long long on_disk = 0;
        for (const auto& [day, languages] : counts->days)
            for (const auto& [name, count] : languages)
                on_disk += count;
        QVERIFY2(on_disk == reported || on_disk == reported + 1,
                 qPrintable(QStringLiteral("round %1: %2 on disk, %3 reported")
                                .arg(round)
                                .arg(on_disk)
                                .arg(reported)));
        acknowledged = on_disk;
    }
    QVERIFY(!QFileInfo::exists(env.root() + QStringLiteral("/stats.json.invalid")));
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
