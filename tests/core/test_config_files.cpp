// The configuration store against unusual and hostile files: deep nesting, many keys, huge
// files, files that cannot be read, symbolic links, files kept aside and temporary files left by
// a killed write.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "bare_root.h"
#include "config/config.h"
#include "config/json_reader.h"
#include "config/paths.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

namespace {

// `levels` nested containers ("[[[...]]]" or {"k":{"k":...}}) as one member of an object: the
// object itself is the first level.
QByteArray nested_member(int levels, bool objects) {
    QByteArray inner;
    const int below = levels - 1;
    for (int i = 0; i < below; ++i)
        inner += objects ? "{\"k\":" : "[";
    inner += "1";
    for (int i = 0; i < below; ++i)
        inner += objects ? "}" : "]";
    return "{\"deep\": " + inner + ", \"theme\": \"dark\"}";
}

// The names in the user file's folder that start with "config.json".
QStringList config_files(const QString& folder) {
    QStringList names =
        QDir(folder).entryList({"config.json*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

}  // namespace

class TestConfigFiles : public QObject {
    Q_OBJECT

private slots:
    void nesting_limit_data();
    void nesting_limit();
    void deepest_accepted_file_is_written_small();
    void too_deep_defaults_file_is_ignored();
    void many_keys_keep_order_and_the_last_value();
    void oversized_file_is_set_aside_data();
    void oversized_file_is_set_aside();
    void unreadable_user_file_is_left_alone_data();
    void unreadable_user_file_is_left_alone();
    void earlier_kept_invalid_files_survive();
    void symbolic_link_is_written_through();
    void invalid_file_behind_a_link_is_kept_by_content();
    void stale_temporary_files_removed_at_start();
    void failed_write_leaves_no_temporary_file();
    void write_keeps_permissions_and_refuses_read_only_data();
    void write_keeps_permissions_and_refuses_read_only();
};

// Containers up to the limit are accepted; one level more makes the file invalid (set aside),
// and a file far deeper is handled the same way instead of exhausting the stack.
void TestConfigFiles::nesting_limit_data() {
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("objects");
    QTest::addColumn<bool>("accepted");
    const int limit = static_cast<int>(json_reader::MAX_DEPTH);
    QTest::newRow("arrays at the limit") << limit << false << true;
    QTest::newRow("objects at the limit") << limit << true << true;
    QTest::newRow("arrays one level deeper") << limit + 1 << false << false;
    QTest::newRow("objects one level deeper") << limit + 1 << true << false;
    QTest::newRow("30,000 levels of arrays") << 30000 << false << false;
    QTest::newRow("30,000 levels of objects") << 30000 << true << false;
}

void TestConfigFiles::nesting_limit() {
    QFETCH(int, levels);
    QFETCH(bool, objects);
    QFETCH(bool, accepted);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light", "enabled": true})");
    const QByteArray content = nested_member(levels, objects);
    env.write_file("config.json", content);

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set("enabled", false));
    const QStringList printed = out.lines();
    if (accepted) {
        QVERIFY(printed.isEmpty());
        QCOMPARE(config.get("theme"), Json("dark"));
        // Written and read back whole.
        ConfigManager again(paths::Mode::Development, env.root());
        QCOMPARE(again.get("deep"), config.get("deep"));
        QCOMPARE(again.get("enabled"), Json(false));
    } else {
        QCOMPARE(printed.size(), 1);
        QVERIFY(printed[0].startsWith("[Avertissement] "));
        QVERIFY(printed[0].contains("256 niveaux"));
        QCOMPARE(config.get("theme"), Json("light"));
        QCOMPARE(env.read_file("config.json.invalid"), content);
        QCOMPARE(Json::parse(env.read_file("config.json").toStdString()),
                 Json::parse(R"({"theme": "light", "enabled": false})"));
    }
}

// The written form indents each level by four more spaces: at the deepest level accepted the
// file stays a few hundred kilobytes.
void TestConfigFiles::deepest_accepted_file_is_written_small() {
    const int limit = static_cast<int>(json_reader::MAX_DEPTH);
    for (bool objects : {false, true}) {
        const QByteArray content = nested_member(limit, objects);
        const json_reader::Result read = json_reader::parse(content.toStdString());
        QVERIFY(read.ok());
        const std::string written = format_config(read.value);
        QVERIFY2(written.size() < 300 * 1024, std::to_string(written.size()).c_str());
        QVERIFY(json_reader::parse(written).ok());
        QCOMPARE(json_reader::parse(written).value, read.value);
    }
}

void TestConfigFiles::too_deep_defaults_file_is_ignored() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", nested_member(30000, false));
    env.write_file("config.json", R"({"theme": "dark"})");
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY(printed[0].contains(QDir::toNativeSeparators(env.default_config_path())));
    QVERIFY(printed[0].contains("256 niveaux"));
    QCOMPARE(config.config(), Json::parse(R"({"theme": "dark"})"));
}

// 80,000 keys (the size that took 23 s to start before loading was made linear): the merge
// keeps the defaults' places, appends the user's own keys in file order, and a key given
// twice keeps its first place and its last value, in the user file and in the defaults.
void TestConfigFiles::many_keys_keep_order_and_the_last_value() {
    constexpr int KEYS = 80000;
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json",
                   R"({"enabled": true, "d0": 0, "theme": "light", "d0": 1})");
    QByteArray user = "{\"theme\": \"dark\"";
    for (int i = 0; i < KEYS; ++i)
        user += ",\"k" + QByteArray::number(i) + "\": " + QByteArray::number(i);
    user += ",\"k5\": \"again\", \"enabled\": false}";
    env.write_file("config.json", user);

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(out.lines().isEmpty());
    const Json map = config.config();
    QCOMPARE(map.size(), std::size_t(3 + KEYS));
    auto it = map.begin();
    QCOMPARE(it.key(), std::string("enabled"));
    QCOMPARE(it.value(), Json(false));
    ++it;
    QCOMPARE(it.key(), std::string("d0"));
    QCOMPARE(it.value(), Json(1));
    ++it;
    QCOMPARE(it.key(), std::string("theme"));
    ++it;
    for (int i = 0; i < KEYS; ++i, ++it) {
        if (it.key() != "k" + std::to_string(i))
            QFAIL(qPrintable(QStringLiteral("key %1 out of place: %2")
                                 .arg(i)
                                 .arg(QString::fromStdString(it.key()))));
    }
    QCOMPARE(config.get("k5"), Json("again"));
    QCOMPARE(config.get("k79999"), Json(KEYS - 1));
    QCOMPARE(config.get("theme"), Json("dark"));

    QVERIFY(config.set("k0", "changed"));
    QVERIFY(config.set("new", true));
    ConfigManager again(paths::Mode::Development, env.root());
    Json expected = map;
    expected["k0"] = "changed";
    expected["new"] = true;
    QCOMPARE(again.config(), expected);
}

// A file over the size limit is not read; a small file that would be written over it (deep
// and wide: each element at level 256 is written on a line of 1,028 spaces) is not taken
// either, so that the program never writes a file it would refuse at the next start.
void TestConfigFiles::oversized_file_is_set_aside_data() {
    QTest::addColumn<bool>("when_written");
    QTest::addColumn<QString>("detail");
    QTest::newRow("file over the limit") << false << QStringLiteral("(plus de 16 Mo)");
    QTest::newRow("written form over the limit")
        << true << QStringLiteral("(plus de 16 Mo une fois enregistré)");
}

void TestConfigFiles::oversized_file_is_set_aside() {
    QFETCH(bool, when_written);
    QFETCH(QString, detail);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    {
        QFile f(env.user_config_path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"theme\": \"dark\", \"pad\": ");
        if (when_written) {
            const int below = static_cast<int>(json_reader::MAX_DEPTH) - 2;
            QByteArray zeros = "0";
            zeros += QByteArray(",0").repeated(20000);
            f.write(QByteArray(below, '[') + zeros + QByteArray(below, ']'));
        } else {
            f.write("\"" + QByteArray(ConfigManager::MAX_FILE_BYTES, 'x') + "\"");
        }
        f.write("}");
    }
    const qint64 size = QFileInfo(env.user_config_path()).size();
    QVERIFY(size < ConfigManager::MAX_FILE_BYTES || !when_written);
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY2(printed[0].contains(detail), qPrintable(printed[0]));
    QCOMPARE(config.get("theme"), Json("light"));
    QVERIFY(config.set("theme", "light"));
    QCOMPARE(QFileInfo(env.user_config_path() + ".invalid").size(), size);
    QVERIFY(QFileInfo(env.user_config_path()).size() < 100);
}

// Something that exists but cannot be read is not an invalid file: it stays where it is,
// untouched, nothing replaces it, and every save says that settings are not kept. These
// faults hold for root too (a folder, a pipe, a loop of links, a device); no read permission
// is tried when not root.
void TestConfigFiles::unreadable_user_file_is_left_alone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder in its place") << "folder";
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link to itself") << "loop";
    QTest::newRow("link to an endless device") << "device";
    if (::geteuid() != 0)
        QTest::newRow("no read permission") << "no permission";
}

void TestConfigFiles::unreadable_user_file_is_left_alone() {
    QFETCH(QString, kind);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light", "enabled": true})");
    const QString path = env.user_config_path();
    const QByteArray original = R"({"theme": "dark"})";
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
        env.write_file("config.json/inside.txt", original);
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "loop") {
        QVERIFY(QFile::link(path, path));
    } else if (kind == "device") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else {
        env.write_file("config.json", original);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    const QFileInfo before(path);

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const SaveResult first = config.set("theme", "dark");
    const SaveResult second = config.set("enabled", false);
    const QStringList printed = out.lines();

    QCOMPARE(printed.size(), 1);
    QVERIFY(printed[0].startsWith("[Avertissement] "));
    QVERIFY(printed[0].contains(QDir::toNativeSeparators(path)));
    QVERIFY(printed[0].contains("laissé tel quel"));
    QVERIFY(!config.user_file_read_error().isEmpty());
    for (const SaveResult& r : {first, second}) {
        QVERIFY(!r);
        QVERIFY(r.user_file_unreadable);
        QVERIFY(r.error.contains("ne seront pas conservées"));
    }
    // The new values live on in memory; nothing was moved, replaced or added.
    QCOMPARE(config.get("theme"), Json("dark"));
    QCOMPARE(config.get("enabled"), Json(false));
    QCOMPARE(config_files(env.root()), QStringList{"config.json"});
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    if (kind == "folder")
        QCOMPARE(env.read_file("config.json/inside.txt"), original);
    if (kind == "no permission") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(env.read_file("config.json"), original);
        // Readable again: the next start takes the user's settings and writes again.
        ConfigManager next(paths::Mode::Development, env.root());
        QCOMPARE(next.get("theme"), Json("dark"));
        QVERIFY(next.set("enabled", false));
    }
}

// A file set aside never replaces one kept earlier: the next free name is taken.
void TestConfigFiles::earlier_kept_invalid_files_survive() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    const QByteArray contents[] = {"{broken one", "{broken two", "{broken three"};
    for (const QByteArray& content : contents) {
        env.write_file("config.json", content);
        StdoutCapture out;
        ConfigManager config(paths::Mode::Development, env.root());
        QVERIFY(config.set("theme", "dark"));
        QCOMPARE(out.lines().size(), 1);
    }
    QCOMPARE(env.read_file("config.json.invalid"), contents[0]);
    QCOMPARE(env.read_file("config.json.invalid.2"), contents[1]);
    QCOMPARE(env.read_file("config.json.invalid.3"), contents[2]);

    // The warning names the place the file will be kept under.
    env.write_file("config.json", "{broken four");
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 1);
    QVERIFY(printed[0].contains(QDir::toNativeSeparators(env.user_config_path()) + ".invalid.4 "));
}

void TestConfigFiles::symbolic_link_is_written_through() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    env.write_file("dotfiles/orvalume.json", R"({"theme": "dark", "mine": 1})");
    QVERIFY(QFile::link(env.root() + "/dotfiles/orvalume.json", env.user_config_path()));

    ConfigManager config(paths::Mode::Development, env.root());
    QCOMPARE(config.get("theme"), Json("dark"));
    QVERIFY(config.set("theme", "light"));
    QVERIFY(QFileInfo(env.user_config_path()).isSymLink());
    QCOMPARE(Json::parse(env.read_file("dotfiles/orvalume.json").toStdString()),
             Json::parse(R"({"theme": "light", "mine": 1})"));
    QCOMPARE(config_files(env.root()), QStringList{"config.json"});
    QCOMPARE(QDir(env.root() + "/dotfiles").entryList(QDir::Files), QStringList{"orvalume.json"});
}

void TestConfigFiles::invalid_file_behind_a_link_is_kept_by_content() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    env.write_file("dotfiles/orvalume.json", "{\"theme\": ");
    QVERIFY(QFile::link(env.root() + "/dotfiles/orvalume.json", env.user_config_path()));

    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set("theme", "dark"));
    QCOMPARE(out.lines().size(), 1);
    // The content is kept beside the link, as a plain file; the link stays and leads to the
    // newly written settings.
    const QFileInfo kept(env.user_config_path() + ".invalid");
    QVERIFY(kept.isFile() && !kept.isSymLink());
    QCOMPARE(env.read_file("config.json.invalid"), QByteArray("{\"theme\": "));
    QVERIFY(QFileInfo(env.user_config_path()).isSymLink());
    QCOMPARE(Json::parse(env.read_file("dotfiles/orvalume.json").toStdString()),
             Json::parse(R"({"theme": "dark"})"));
}

// Only the write's own temporary files are removed (QSaveFile's, and those of earlier
// versions); the user's files with similar names stay, the names that read as a word among them.
void TestConfigFiles::stale_temporary_files_removed_at_start() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    env.write_file("config.json", R"({"theme": "dark"})");
    env.write_file("config.json.orvalume-Ab3xYz.tmp", "{\n    \"theme\": \"da");
    env.write_file("config.json.orvalume-QqQqQq.tmp", "");
    env.write_file("config.json.kQzWvB", "{\n    \"theme\": \"da");
    env.write_file("config.json.aBCDEF", "{}");
    const QStringList kept{"config.json",        "config.json.Ab3xYz.tmp",
                           "config.json.BACKUP", "config.json.Backup",
                           "config.json.aBcDe",  "config.json.aBcDeF1",
                           "config.json.backup", "config.json.invalid",
                           "config.json.orig",   "config.json.orvalume-Ab3xY.tmp"};
    for (const QString& name : kept)
        if (name != "config.json")
            env.write_file(name, "{}");
    ConfigManager config(paths::Mode::Development, env.root());
    QCOMPARE(config_files(env.root()), kept);
    QCOMPARE(config.get("theme"), Json("dark"));
}

void TestConfigFiles::failed_write_leaves_no_temporary_file() {
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(QDir().mkpath(env.user_config_path()));  // the rename over it fails
    QVERIFY(!config.set("theme", "dark"));
    QCOMPARE(config_files(env.root()), QStringList{"config.json"});
}

// The write replaces the content only: the file keeps its permissions (the one a link leads to
// included); a file or a folder that may not be written is refused, and nothing is left.
void TestConfigFiles::write_keeps_permissions_and_refuses_read_only_data() {
    QTest::addColumn<bool>("through_link");
    QTest::addColumn<int>("file_mode");
    QTest::addColumn<int>("folder_mode");
    QTest::addColumn<QString>("refused");  // part of the reason, empty when written
    QTest::newRow("owner only") << false << 0600 << 0755 << QString();
    QTest::newRow("group may read") << false << 0640 << 0755 << QString();
    QTest::newRow("behind a link") << true << 0604 << 0755 << QString();
    if (::geteuid() != 0) {  // root writes anyway
        QTest::newRow("read-only file") << false << 0444 << 0755 << "is not writable";
        QTest::newRow("read-only file behind a link") << true << 0444 << 0755 << "is not writable";
        QTest::newRow("read-only folder") << false << 0644 << 0555 << "ermission";
    }
}

void TestConfigFiles::write_keeps_permissions_and_refuses_read_only() {
    QFETCH(bool, through_link);
    QFETCH(int, file_mode);
    QFETCH(int, folder_mode);
    QFETCH(QString, refused);
    TestEnv env(bare_root());
    env.write_file("src/config/default_config.json", R"({"theme": "light"})");
    const QByteArray original = R"({"theme": "dark"})";
    const QString folder = env.root() + "/settings";
    const QString target = folder + "/orvalume.json";
    env.write_file("settings/orvalume.json", original);
    QVERIFY(::chmod(QFile::encodeName(target).constData(), file_mode) == 0);
    ConfigManager config(paths::Mode::Development, env.root());
    if (through_link) {
        QVERIFY(QFile::link(target, env.user_config_path()));
    } else {
        config.user_config_path = target;
    }
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), folder_mode) == 0);
    const SaveResult saved = config.set("theme", "light");
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    QCOMPARE(int(after.st_mode & 07777), file_mode);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"orvalume.json"});
    if (through_link)
        QVERIFY(QFileInfo(env.user_config_path()).isSymLink());
    if (refused.isEmpty()) {
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(Json::parse(env.read_file("settings/orvalume.json").toStdString()),
                 Json::parse(R"({"theme": "light"})"));
    } else {
        QVERIFY(!saved.ok);
        QVERIFY2(saved.error.contains(refused), qPrintable(saved.error));
        QCOMPARE(env.read_file("settings/orvalume.json"), original);
    }
}

QTEST_GUILESS_MAIN(TestConfigFiles)
#include "test_config_files.moc"
