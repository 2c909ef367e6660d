// The replacement statistics: counted per day and language, written at most once per delay and
// read back, switched off by their setting, and the files a store must survive: broken, huge,
// hostile, unreadable, unwritable.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include "bare_root.h"
#include "config/config.h"
#include "config/json_reader.h"
#include "config/paths.h"
#include "config/statistics.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

namespace {

const QDate DAY(2024, 6, 3);

// A resource root with an empty defaults file, nothing else.
struct Env : TestEnv {
    Env() : TestEnv(bare_root()) { write_file("src/config/default_config.json", "{}"); }
};

QString stats_path(const TestEnv& env) { return env.root() + QStringLiteral("/stats.json"); }

QStringList stats_files(const QString& folder) {
    QStringList names =
        QDir(folder).entryList({"stats.json*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

// A file holding `days` (date -> language -> count) and `earlier`.
QByteArray stats_file(const Json& days, const Json& earlier = Json::object()) {
    return QByteArray::fromStdString(
        Json{{"version", 1}, {"days", days}, {"earlier", earlier}}.dump());
}

// A store over its own configuration, on a clock the test moves.
struct Store {
    explicit Store(const TestEnv& env)
        : config(paths::Mode::Development, env.root()), store(&config, [this] { return today; }) {}
    ConfigManager config;
    QDate today = DAY;
    StatisticsStore store;
};

}  // namespace

class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    void counted_per_day_and_language();
    void written_once_per_delay_and_read_back();
    void setting_off_counts_and_writes_nothing();
    void old_days_fold_into_the_total();
    void clear_forgets_everything();
    void invalid_file_is_set_aside_data();
    void invalid_file_is_set_aside();
    void unreadable_file_is_left_alone();
    void failed_write_is_told_once();
};

void TestStatistics::counted_per_day_and_language() {
    Env env;
    Store s(env);
    for (const char* language : {"Espagnol", "Espagnol", "Allemand"})
        s.store.record(language);
    s.store.record_undo("Allemand");  // an undone replacement does not count
    s.store.record_undo("Allemand");  // nor below zero
    s.store.record_undo("Italien");
    s.today = DAY.addDays(1);
    s.store.record("Français");
    s.today = DAY.addDays(2);
    s.store.record_undo("Français");  // the day before's count stays

    QCOMPARE(s.store.count_on(DAY), 2);
    QCOMPARE(s.store.languages_on(DAY), (std::map<std::string, qint64>{{"Espagnol", 2}}));
    QCOMPARE(s.store.count_on(DAY.addDays(1)), 1);
    QCOMPARE(s.store.total(), 3);
    QCOMPARE(s.store.last_days(4, DAY.addDays(2)), (std::vector<qint64>{0, 2, 1, 0}));
    // A name that is not one (a table of no language) counts nowhere.
    s.store.record("");
    QCOMPARE(s.store.total(), 3);
}

void TestStatistics::written_once_per_delay_and_read_back() {
    Env env;
    Store s(env);
    s.store.set_write_delay_ms(300);
    QSignalSpy changed(&s.store, &StatisticsStore::changed);
    for (int i = 0; i < 20; ++i)
        s.store.record("Espagnol");
    QCOMPARE(changed.count(), 20);
    // Not once per replacement: nothing yet, one write when the delay is over.
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(stats_path(env)));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(stats_path(env)), 3000);
    QVERIFY(!s.store.write_scheduled());
    const QByteArray first = env.read_file("stats.json");
    const json_reader::Result parsed = json_reader::parse(first.toStdString());
    QVERIFY(parsed.ok());
    QCOMPARE(parsed.value, (Json{{"version", 1},
                                 {"days", {{"2024-06-03", {{"Espagnol", 20}}}}},
                                 {"earlier", Json::object()}}));
    QCOMPARE(first.toStdString(), format_config(parsed.value));  // the settings file's form

    // Counted during a delay: the file waits for it too.
    for (int i = 0; i < 5; ++i)
        s.store.record("Espagnol");
    QTest::qWait(100);
    QCOMPARE(env.read_file("stats.json"), first);
    QVERIFY(s.store.save());  // an orderly end does not wait
    QVERIFY(env.read_file("stats.json").contains("\"Espagnol\": 25"));
    QVERIFY(s.store.save());  // nothing new: nothing written, and ok

    // The next start reads it back.
    Store next(env);
    QCOMPARE(next.store.count_on(DAY), 25);
    QCOMPARE(stats_files(env.root()), QStringList{"stats.json"});
}

void TestStatistics::setting_off_counts_and_writes_nothing() {
    Env env;
    Store s(env);
    s.store.set_write_delay_ms(50);
    s.store.record("Espagnol");
    QVERIFY(s.config.set(settings::STATISTICS, false));
    QSignalSpy changed(&s.store, &StatisticsStore::changed);
    s.store.record("Espagnol");
    QCOMPARE(changed.count(), 0);
    QTest::qWait(200);
    QVERIFY(s.store.save());
    QVERIFY(!QFileInfo::exists(stats_path(env)));
    QCOMPARE(s.store.total(), 1);  // what was counted before stays shown

    // Switched on again, the count goes on and what was kept is written.
    QVERIFY(s.config.set(settings::STATISTICS, true));
    s.store.record("Espagnol");
    QVERIFY(s.store.save());
    QCOMPARE(Store(env).store.count_on(DAY), 2);
}

void TestStatistics::old_days_fold_into_the_total() {
    Env env;
    const QDate old = DAY.addDays(-statistics::KEPT_DAYS);
    const QDate kept = DAY.addDays(-statistics::KEPT_DAYS + 1);
    env.write_file(
        "stats.json",
        stats_file({{old.toString(Qt::ISODate).toStdString(), {{"Espagnol", 7}, {"Italien", 1}}},
                    {kept.toString(Qt::ISODate).toStdString(), {{"Espagnol", 2}}}},
                   {{"Espagnol", 100}}));
    Store s(env);
    QCOMPARE(s.store.total(), 110);
    QCOMPARE(s.store.count_on(old), 0);
    QCOMPARE(s.store.count_on(kept), 2);
    s.store.record("Espagnol");
    QVERIFY(s.store.save());
    const json_reader::Result written =
        json_reader::parse(env.read_file("stats.json").toStdString());
    QCOMPARE(written.value.at("earlier"), (Json{{"Espagnol", 107}, {"Italien", 1}}));
    QCOMPARE(written.value.at("days").size(), std::size_t(2));
    QCOMPARE(Store(env).store.total(), 111);
}

void TestStatistics::clear_forgets_everything() {
    Env env;
    Store s(env);
    s.store.set_write_delay_ms(100);
    s.store.record("Espagnol");
    QVERIFY(s.store.save());
    s.store.record("Espagnol");  // scheduled, not written
    QSignalSpy changed(&s.store, &StatisticsStore::changed);
    QVERIFY(s.store.clear());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(s.store.total(), 0);
    QVERIFY(!QFileInfo::exists(stats_path(env)));
    QTest::qWait(250);  // the scheduled write does not bring it back
    QVERIFY(!QFileInfo::exists(stats_path(env)));
    QCOMPARE(Store(env).store.total(), 0);
}

void TestStatistics::invalid_file_is_set_aside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("detail");  // a part of the warning line
    const auto day = [](const Json& languages) { return stats_file({{"2024-06-01", languages}}); };
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1, ") << QString();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + stats_file({}) << QString();
    QTest::newRow("an array") << QByteArray("[1, 2]") << QString();
    QTest::newRow("no version") << QByteArray(R"({"days": {}})") << "(version inconnue)";
    QTest::newRow("a later version") << QByteArray(R"({"version": 2})") << "(version inconnue)";
    QTest::newRow("days not an object") << QByteArray(R"({"version": 1, "days": []})") << QString();
    QTest::newRow("not a date") << stats_file({{"yesterday", {{"Espagnol", 1}}}})
                                << "(date invalide)";
    QTest::newRow("no such date") << stats_file({{"2024-02-30", {{"Espagnol", 1}}}})
                                  << "(date invalide)";
    QTest::newRow("a negative count")
        << day({{"Espagnol", -1}}) << "(nombre de remplacements invalide)";
    QTest::newRow("a count out of bounds")
        << day({{"Espagnol", statistics::MAX_COUNT + 1}}) << "(nombre de remplacements invalide)";
    QTest::newRow("a fraction") << day({{"Espagnol", 1.5}}) << "(nombre de remplacements invalide)";
    QTest::newRow("a text") << day({{"Espagnol", "12"}}) << "(nombre de remplacements invalide)";
    QTest::newRow("an empty name") << day({{"", 1}}) << "(nom de langue invalide)";
    QTest::newRow("a control character") << day({{"Espa\ngnol", 1}}) << "(nom de langue invalide)";
    QTest::newRow("a name too long")
        << day({{std::string(statistics::MAX_LANGUAGE_BYTES + 1, 'x'), 1}})
        << "(nom de langue invalide)";
    Json many = Json::object();
    for (std::size_t i = 0; i <= statistics::MAX_LANGUAGES; ++i)
        many["L" + std::to_string(i)] = 1;
    QTest::newRow("too many languages") << day(many) << "(trop de langues pour un jour)";
    QTest::newRow("earlier not an object")
        << QByteArray(R"({"version": 1, "earlier": 12})") << QString();
    QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    QTest::newRow("deeply nested")
        << QByteArray(R"({"version": 1, "x": )") + deep + "}" << QString();
    QTest::newRow("huge") << stats_file({}) + QByteArray(statistics::MAX_FILE_BYTES, ' ')
                          << "(plus de 1024 Ko)";
}

void TestStatistics::invalid_file_is_set_aside() {
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    Env env;
    env.write_file("stats.json", content);
    env.write_file("stats.json.invalid", "kept by an earlier start");

    StdoutCapture out;
    Store s(env);
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY2(
        printed[0].startsWith("[Avertissement] Le fichier de statistiques " +
                              QDir::toNativeSeparators(stats_path(env)) + " est vide ou invalide"),
        qPrintable(printed[0]));
    QVERIFY2(printed[0].contains(detail), qPrintable(printed[0]));
    QVERIFY(printed[0].contains(QDir::toNativeSeparators(stats_path(env)) + ".invalid.2 "));
    QCOMPARE(s.store.total(), 0);  // counting starts again

    // Nothing is moved before the first write; then the file is kept as it was.
    QCOMPARE(env.read_file("stats.json"), content);
    s.store.record("Espagnol");
    QVERIFY(s.store.save());
    QCOMPARE(env.read_file("stats.json.invalid.2"), content);
    QCOMPARE(env.read_file("stats.json.invalid"), QByteArray("kept by an earlier start"));
    QCOMPARE(Store(env).store.total(), 1);
}

void TestStatistics::unreadable_file_is_left_alone() {
    Env env;
    QVERIFY(QDir().mkpath(stats_path(env)));  // a folder in its place
    env.write_file("stats.json/inside.txt", "x");
    StdoutCapture out;
    Store s(env);
    QCOMPARE(out.lines().size(), 1);
    QVERIFY(out.lines()[0].contains("laissé tel quel"));
    QSignalSpy failed(&s.store, &StatisticsStore::write_failed);
    s.store.record("Espagnol");
    QVERIFY(!s.store.save());
    QVERIFY(!s.store.clear());
    QCOMPARE(failed.count(), 0);  // said once, at start
    QCOMPARE(env.read_file("stats.json/inside.txt"), QByteArray("x"));
    QCOMPARE(stats_files(env.root()), QStringList{"stats.json"});
}

void TestStatistics::failed_write_is_told_once() {
    Env env;
    env.write_file("blocker", "x");
    // Below a regular file nothing can be created: every write fails.
    ConfigManager config(paths::Mode::Development, env.root());
    config.user_config_path = env.root() + QStringLiteral("/blocker/config.json");
    StatisticsStore store(&config);
    QSignalSpy failed(&store, &StatisticsStore::write_failed);
    for (int i = 0; i < 3; ++i) {
        store.record("Espagnol");
        const SaveResult result = store.save();
        QVERIFY(!result);
        QVERIFY(!result.error.isEmpty());
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), env.root() + QStringLiteral("/blocker/stats.json"));
    QCOMPARE(store.total(), 3);  // the counts live on in memory
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "test_statistics.moc"
