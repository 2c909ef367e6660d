// The configuration store: places and modes, loading and merging, the written file byte for
// byte, the truth test, invalid files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "bare_root.h"
#include "config/config.h"
#include "config/paths.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

#if defined(Q_OS_WIN)
const QByteArray NL = "\r\n";
#else
const QByteArray NL = "\n";
#endif

// Lines joined with the platform's line break, nothing after the last.
QByteArray lines(std::initializer_list<const char*> parts) {
    QByteArray out;
    bool first = true;
    for (const char* p : parts) {
        if (!first)
            out += NL;
        out += p;
        first = false;
    }
    return out;
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString joined(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list.join(QLatin1Char('|'));
}

// A setting of the table read through the store, as text.
QString read_setting(const ConfigManager& config, const QString& key) {
    const auto flag = [&](const settings::Setting<bool>& s) {
        return config.get(s) ? QStringLiteral("true") : QStringLiteral("false");
    };
    const std::map<QString, std::function<QString()>> readers = {
        {"enabled", [&] { return flag(settings::ENABLED); }},
        {"notifications", [&] { return flag(settings::NOTIFICATIONS); }},
        {"startup", [&] { return flag(settings::STARTUP); }},
        {"language", [&] { return config.get(settings::LANGUAGE); }},
        {"layout", [&] { return config.get(settings::LAYOUT); }},
        {"theme", [&] { return config.get(settings::THEME); }},
        {"ui_mode", [&] { return config.get(settings::UI_MODE); }},
        {"help_size", [&] { return config.get(settings::HELP_SIZE); }},
        {"excluded_apps", [&] { return joined(config.get(settings::EXCLUDED_APPS)); }},
    };
    return readers.at(key)();
}

}  // namespace

class TestConfig : public QObject {
    Q_OBJECT

private slots:
    void five_line_example();
    void written_format_data();
    void written_format();
    void merge_order_and_set_in_place();
    void stored_false_and_null_are_not_absent();
    void setting_reads_data();
    void setting_reads();
    void changed_tells_each_key_that_changed();
    void every_set_rewrites_the_whole_file();
    void reset_writes_empty_object();
    void failed_write_is_reported();
    void packaged_mode_places_data();
    void packaged_mode_places();
    void development_mode_creates_nothing();
    void invalid_user_file_data();
    void invalid_user_file();
    void invalid_defaults_file_data();
    void invalid_defaults_file();
    void truth_test_data();
    void truth_test();
    void help_size_data();
    void help_size();
    void table_matches_shipped_defaults();
};

void TestConfig::five_line_example() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", "{}");
    {
        StdoutCapture out;
        ConfigManager config(paths::Mode::Development, env.root());
        QVERIFY(config.set("enabled", true));
        QVERIFY(config.set("language", "Français"));
        QVERIFY(config.set("ui_mode", "standard"));
        QVERIFY(out.lines().isEmpty());
    }
    const QByteArray expected =
        lines({"{", "    \"enabled\": true,", "    \"language\": \"Fran\\u00e7ais\",",
               "    \"ui_mode\": \"standard\"", "}"});
    QCOMPARE(env.read_file("config.json"), expected);

    ConfigManager reread(paths::Mode::Development, env.root());
    QCOMPARE(reread.get("language"), Json("Français"));
}

void TestConfig::written_format_data() {
    QTest::addColumn<Json>("map");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty map") << Json::object() << QByteArray("{}");
    QTest::newRow("control characters")
        << Json{{"k", std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14)}}
        << lines({"{", "    \"k\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"", "}"});
    QTest::newRow("beyond the basic plane")
        << Json{{"emoji", "😀"}, {"é", "ẞ"}}
        << lines({"{", "    \"emoji\": \"\\ud83d\\ude00\",", "    \"\\u00e9\": \"\\u1e9e\"", "}"});
    QTest::newRow("numbers") << Json::parse(R"({"n": [-12, 0, 18446744073709551615, -2.5, 1e300]})")
                             << lines({"{", "    \"n\": [", "        -12,", "        0,",
                                       "        18446744073709551615,", "        -2.5,",
                                       "        1e+300", "    ]", "}"});
    QTest::newRow("escapes and DEL in keys")
        << Json{{std::string("a\"\\\x7f\n\u00e9"), true}}
        << lines({"{", "    \"a\\\"\\\\\x7f\\n\\u00e9\": true", "}"});
    QTest::newRow("nested and empty containers")
        << Json::parse(R"({"o": {"a": [1, {"b": null}], "e": {}}, "l": [], "n": -2.5, "z": 0})")
        << lines({"{", "    \"o\": {", "        \"a\": [", "            1,", "            {",
                  "                \"b\": null", "            }", "        ],", "        \"e\": {}",
                  "    },", "    \"l\": [],", "    \"n\": -2.5,", "    \"z\": 0", "}"});
}

void TestConfig::written_format() {
    QFETCH(Json, map);
    QFETCH(QByteArray, expected);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", "{}");
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    config.replace_config(map);
    QVERIFY(config.save_config());
    const QByteArray written = env.read_file("config.json");
    QCOMPARE(written, expected);
    QCOMPARE(Json::parse(written.toStdString()), map);          // and it reads back as written
    QCOMPARE(written_size(map), std::size_t(expected.size()));  // measured without writing
}

void TestConfig::merge_order_and_set_in_place() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json",
                   R"({"enabled": true, "theme": "light", "layout": "AZERTY"})");
    env.write_file("config.json", R"({"custom": {"x": [1]}, "theme": "dark"})");
    ConfigManager config(paths::Mode::Development, env.root());
    QCOMPARE(config.get("theme"), Json("dark"));
    QCOMPARE(config.get("custom"), Json::parse(R"({"x": [1]})"));

    QVERIFY(config.set("enabled", false));  // replaced in place
    QVERIFY(config.set("startup", true));   // appended
    QCOMPARE(env.read_file("config.json"),
             lines({"{", "    \"enabled\": false,", "    \"theme\": \"dark\",",
                    "    \"layout\": \"AZERTY\",", "    \"custom\": {", "        \"x\": [",
                    "            1", "        ]", "    },", "    \"startup\": true", "}"}));
}

void TestConfig::stored_false_and_null_are_not_absent() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json",
                   R"({"enabled": false, "first_run_done": null, "n": 0})");
    ConfigManager config(paths::Mode::Development, env.root());
    QCOMPARE(config.get("enabled", true), Json(false));
    QCOMPARE(config.get("first_run_done", true), Json(nullptr));
    QCOMPARE(config.get("absent", "fallback"), Json("fallback"));
    QCOMPARE(config.get("absent"), Json(nullptr));
    QCOMPARE(config.get(settings::ENABLED), false);
    QCOMPARE(config.get(settings::FIRST_RUN_DONE), false);
}

// What each setting reads as, from what a hand-edited file may hold: the type's rule for values
// of another kind, the table's default while the key is absent.
void TestConfig::setting_reads_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* stored, const char* key,
                        const QString& expected) {
        QTest::newRow(name) << QByteArray(stored) << QString::fromUtf8(key) << expected;
    };
    row("false", R"({"enabled": false})", "enabled", QStringLiteral("false"));
    row("null", R"({"notifications": null})", "notifications", QStringLiteral("false"));
    row("0", R"({"notifications": 0})", "notifications", QStringLiteral("false"));
    row("empty text", R"({"enabled": ""})", "enabled", QStringLiteral("false"));
    row("text false", R"({"startup": "false"})", "startup", QStringLiteral("true"));
    row("absent, true", "{}", "notifications", QStringLiteral("true"));
    row("absent, false", "{}", "startup", QStringLiteral("false"));
    row("a text", R"({"language": "Fran\u00e7ais"})", "language", QStringLiteral("Français"));
    row("a number as text", R"({"language": 0})", "language", QStringLiteral("0"));
    row("null as text", R"({"language": null})", "language", QStringLiteral("null"));
    row("absent text", "{}", "language", QStringLiteral("Espagnol"));
    row("dark", R"({"theme": "dark"})", "theme", QStringLiteral("dark"));
    row("another theme", R"({"theme": "Dark"})", "theme", QStringLiteral("light"));
    row("theme not a text", R"({"theme": 1})", "theme", QStringLiteral("light"));
    row("absent theme", "{}", "theme", QStringLiteral("light"));
    row("QWERTY", R"({"layout": "QWERTY"})", "layout", QStringLiteral("QWERTY"));
    row("another layout", R"({"layout": "azerty"})", "layout", QStringLiteral("QWERTY"));
    row("absent layout", "{}", "layout", QStringLiteral("AZERTY"));
    row("advanced", R"({"ui_mode": "advanced"})", "ui_mode", QStringLiteral("advanced"));
    row("another ui_mode", R"({"ui_mode": "Simple"})", "ui_mode", QStringLiteral("standard"));
    row("list of names", R"({"excluded_apps": ["a.exe", 3, " b ", ""]})", "excluded_apps",
        QStringLiteral("a.exe|b"));
    row("list null", R"({"excluded_apps": null})", "excluded_apps", QStringLiteral(""));
    row("absent list", "{}", "excluded_apps", joined(settings::EXCLUDED_APPS.fallback));
}

void TestConfig::setting_reads() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", "{}");
    env.write_file("config.json", stored);
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(out.lines().isEmpty());
    QCOMPARE(read_setting(config, key), expected);
    // Reading changes nothing: the odd value is kept, and written back, as it was.
    QCOMPARE(config.config(), Json::parse(stored.toStdString()));
}

// `changed` names each key that holds another value, once the new map is in place; also for
// a save that failed (the value lives on in memory), and across threads.
void TestConfig::changed_tells_each_key_that_changed() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json",
                   R"({"enabled": true, "theme": "light", "extra": [1]})");
    ConfigManager config(paths::Mode::Development, env.root());
    QStringList told;
    QString seen_theme;
    connect(&config, &ConfigManager::changed, this, [&](const std::string& key) {
        told << QString::fromStdString(key);
        seen_theme = config.get(settings::THEME);
    });

    QVERIFY(config.set(settings::THEME, QStringLiteral("dark")));
    QCOMPARE(told, QStringList{"theme"});
    QCOMPARE(seen_theme, QStringLiteral("dark"));
    QVERIFY(config.set(settings::THEME, QStringLiteral("dark")));  // the same value: silent
    QVERIFY(config.set("enabled", true));
    QVERIFY(config.set(settings::STARTUP, false));  // absent before: a new value
    QCOMPARE(told, (QStringList{"theme", "startup"}));

    QVERIFY(QFile::remove(env.user_config_path()));
    QVERIFY(QDir().mkpath(env.user_config_path()));  // the next saves fail
    QVERIFY(!config.set(settings::ENABLED, false));
    QCOMPARE(told.last(), QStringLiteral("enabled"));

    // Replaced whole: the keys whose value differs, those gone and those new.
    told.clear();
    config.replace_config(Json::parse(R"({"theme": "dark", "extra": [2], "new": 0})"));
    told.sort();
    QCOMPARE(told, (QStringList{"enabled", "extra", "new", "startup"}));
    told.clear();
    config.replace_config(Json::object());
    QCOMPARE(told, (QStringList{"theme", "extra", "new"}));
    QCOMPARE(seen_theme, QStringLiteral("light"));  // the table's default, the key being gone

    // A follower on another thread gets it queued, key included.
    QThread thread;
    QObject follower;
    follower.moveToThread(&thread);
    QStringList queued;
    std::mutex queued_mutex;
    connect(&config, &ConfigManager::changed, &follower, [&](const std::string& key) {
        std::lock_guard lock(queued_mutex);
        queued << QString::fromStdString(key);
    });
    thread.start();
    config.replace_config(Json{{"layout", "QWERTY"}});
    QTRY_VERIFY([&] {
        std::lock_guard lock(queued_mutex);
        return queued == QStringList{"layout"};
    }());
    thread.quit();
    QVERIFY(thread.wait());
}

void TestConfig::every_set_rewrites_the_whole_file() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"a": 1, "b": 2})");
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(!env.exists("config.json"));
    QCOMPARE(config.get("a"), Json(1));

    QVERIFY(config.set("b", 2));  // one set writes every key, defaults included
    const QByteArray expected = lines({"{", "    \"a\": 1,", "    \"b\": 2", "}"});
    QCOMPARE(env.read_file("config.json"), expected);

    QVERIFY(QFile::remove(env.user_config_path()));
    QVERIFY(config.set("b", 2));  // the same value again: still written
    QCOMPARE(env.read_file("config.json"), expected);
    // Only the new file is left in the folder (the write goes through a temporary file).
    QCOMPARE(QDir(env.root()).entryList(QDir::Files), QStringList{"config.json"});
}

void TestConfig::reset_writes_empty_object() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json",
                   R"({"theme": "dark", "first_run_done": true})");
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set("theme", "dark"));
    config.replace_config(Json::object());
    QVERIFY(config.save_config());
    QCOMPARE(env.read_file("config.json"), QByteArray("{}"));
    QCOMPARE(config.get("theme", "light"), Json("light"));
    QCOMPARE(config.get("first_run_done", false), Json(false));
    QCOMPARE(config.config(), Json::object());
    // Until the next start, readers get the table's defaults.
    QCOMPARE(config.get(settings::THEME), QStringLiteral("light"));
    QCOMPARE(config.get(settings::FIRST_RUN_DONE), false);

    ConfigManager next_start(paths::Mode::Development, env.root());
    QCOMPARE(next_start.get("theme", "light"), Json("dark"));
}

void TestConfig::failed_write_is_reported() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(QDir().mkpath(env.user_config_path()));  // a folder where the file should be
    const SaveResult result = config.set("theme", "dark");
    QVERIFY(!result);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(config.get("theme"), Json("dark"));
    QVERIFY(QFileInfo(env.user_config_path()).isDir());
}

void TestConfig::packaged_mode_places_data() {
    QTest::addColumn<bool>("appdata_set");
    QTest::addColumn<bool>("xdg_set");
    QTest::addColumn<QString>("expected_base");  // relative to the temporary folder

    QTest::newRow("APPDATA") << true << true << "appdata/deep/er";
    QTest::newRow("XDG_CONFIG_HOME") << false << true << "xdg/cfg";
    QTest::newRow("home") << false << false << "home/.config";
}

void TestConfig::packaged_mode_places() {
    QFETCH(bool, appdata_set);
    QFETCH(bool, xdg_set);
    QFETCH(QString, expected_base);
    TestEnv env;
    QTemporaryDir tmp;
    qputenv("HOME", (tmp.path() + "/home").toUtf8());
    if (appdata_set)
        qputenv("APPDATA", (tmp.path() + "/appdata/deep/er").toUtf8());
    else
        qunsetenv("APPDATA");
    if (xdg_set)
        qputenv("XDG_CONFIG_HOME", (tmp.path() + "/xdg/cfg").toUtf8());
    else
        qunsetenv("XDG_CONFIG_HOME");
    const QString folder = tmp.path() + "/" + expected_base + "/OrvaLume";

    QVERIFY(!QFileInfo::exists(folder));
    {
        ConfigManager config(paths::Mode::Packaged, env.root());
        QCOMPARE(config.user_config_path, folder + "/config.json");
        QCOMPARE(config.default_config_path, env.root() + "/src/config/default_config.json");
        QVERIFY(QFileInfo(folder).isDir());  // created at construction, parents included
        QVERIFY(!QFileInfo::exists(folder + "/config.json"));
    }
    // An existing folder is no error; a removed one is created again at the next start.
    ConfigManager again(paths::Mode::Packaged, env.root());
    QVERIFY(QDir(folder).removeRecursively());
    ConfigManager third(paths::Mode::Packaged, env.root());
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(third.set("theme", "dark"));
    QVERIFY(read_all(folder + "/config.json").contains("\"theme\": \"dark\""));
    QVERIFY(!env.exists("config.json"));
}

void TestConfig::development_mode_creates_nothing() {
    TestEnv env;
    QVERIFY(QDir(env.appdata()).removeRecursively());
    ConfigManager config;  // this build's own mode: development, root from the environment
    QCOMPARE(config.mode(), paths::Mode::Development);
    QCOMPARE(config.base_dir, env.root());
    QCOMPARE(config.user_config_path, env.user_config_path());
    QVERIFY(!QFileInfo::exists(env.appdata()));
    QVERIFY(!env.exists("config.json"));
    QCOMPARE(config.get("language", "x"), Json("Espagnol"));  // from the shipped defaults
}

void TestConfig::invalid_user_file_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"theme\": ");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"theme\": \"dark\"}");
    QTest::newRow("top level array") << QByteArray("[\"theme\", \"dark\"]");
    QTest::newRow("not UTF-8") << QByteArray("{\"theme\": \"d\xE9\"}");
}

void TestConfig::invalid_user_file() {
    QFETCH(QByteArray, content);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light", "enabled": true})");
    env.write_file("config.json", content);
    const QString path = QDir::toNativeSeparators(env.user_config_path());

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY(printed[0].startsWith("[Avertissement] "));
    QVERIFY(printed[0].contains(path));
    QVERIFY(printed[0].contains(path + ".invalid"));
    QCOMPARE(config.config(), Json::parse(R"({"theme": "light", "enabled": true})"));
    QCOMPARE(env.read_file("config.json"), content);  // untouched until a write

    QVERIFY(config.set("theme", "dark"));
    QCOMPARE(env.read_file("config.json.invalid"), content);
    QCOMPARE(env.read_file("config.json"),
             lines({"{", "    \"theme\": \"dark\",", "    \"enabled\": true", "}"}));

    // The next write replaces the good file and leaves the kept one alone.
    QVERIFY(config.set("theme", "light"));
    QCOMPARE(env.read_file("config.json.invalid"), content);
}

void TestConfig::invalid_defaults_file_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("not JSON") << true << QByteArray("{,}");
    QTest::newRow("byte-order mark") << true << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("top level string") << true << QByteArray("\"theme\"");
}

void TestConfig::invalid_defaults_file() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    TestEnv env(bare_root());
    if (present)
        env.write_file("src/config/default_config.json", content);
    env.write_file("config.json", R"({"theme": "dark"})");

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY(printed[0].startsWith("[Avertissement] "));
    QVERIFY(printed[0].contains(QDir::toNativeSeparators(env.default_config_path())));
    QCOMPARE(config.config(), Json::parse(R"({"theme": "dark"})"));
}

void TestConfig::truth_test_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<bool>("truthy");
    QTest::newRow("false") << Json(false) << false;
    QTest::newRow("null") << Json(nullptr) << false;
    QTest::newRow("0") << Json(0) << false;
    QTest::newRow("0.0") << Json(0.0) << false;
    QTest::newRow("empty string") << Json("") << false;
    QTest::newRow("empty array") << Json::array() << false;
    QTest::newRow("empty object") << Json::object() << false;
    QTest::newRow("true") << Json(true) << true;
    QTest::newRow("-1") << Json(-1) << true;
    QTest::newRow("0.5") << Json(0.5) << true;
    QTest::newRow("string false") << Json("false") << true;
    QTest::newRow("array of false") << Json::array({false}) << true;
    QTest::newRow("object") << Json{{"a", 0}} << true;
}

void TestConfig::truth_test() {
    QFETCH(Json, value);
    QFETCH(bool, truthy);
    QCOMPARE(is_truthy(value), truthy);
}

void TestConfig::help_size_data() {
    QTest::addColumn<QByteArray>("defaults");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simple") << QByteArray(R"({"ui_mode": "simple"})") << "small";
    QTest::newRow("advanced") << QByteArray(R"({"ui_mode": "advanced"})") << "large";
    QTest::newRow("standard") << QByteArray(R"({"ui_mode": "standard"})") << "medium";
    QTest::newRow("other value") << QByteArray(R"({"ui_mode": "Simple"})") << "medium";
    QTest::newRow("no ui_mode") << QByteArray("{}") << "medium";
    QTest::newRow("stored help_size wins")
        << QByteArray(R"({"ui_mode": "simple", "help_size": "large"})") << "large";
    QTest::newRow("stored other value")
        << QByteArray(R"({"ui_mode": "simple", "help_size": "huge"})") << "medium";
    QTest::newRow("stored null") << QByteArray(R"({"ui_mode": "simple", "help_size": null})")
                                 << "medium";
}

void TestConfig::help_size() {
    QFETCH(QByteArray, defaults);
    QFETCH(QString, expected);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", defaults);
    ConfigManager config(paths::Mode::Development, env.root());
    QCOMPARE(config.get(settings::HELP_SIZE), expected);
}

// The shipped defaults file and the table agree: the same keys, the same values, and the keys
// whose default follows another setting (help_size) left out. A reset empties the map, and from
// then on the table's defaults are what every reader gets until the next start reads the file.
void TestConfig::table_matches_shipped_defaults() {
    TestEnv env;
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(out.lines().isEmpty());
    const Json shipped = config.config();
    QVERIFY(!settings::table().empty());
    std::set<std::string> known;
    for (const settings::Entry* entry : settings::table()) {
        const char* key = entry->key.c_str();
        QVERIFY2(known.insert(entry->key).second, key);
        if (entry->shipped) {
            QVERIFY2(shipped.contains(entry->key), key);
            QVERIFY2(shipped.at(entry->key) == *entry->shipped, key);
        } else {
            QVERIFY2(!shipped.contains(entry->key), key);
        }
    }
    for (const auto& [key, value] : shipped.items())
        QVERIFY2(known.count(key), key.c_str());
}

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
