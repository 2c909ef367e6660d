// The start-with-system entry on Linux: an XDG autostart desktop entry, written, read back,
// overwritten and removed, brought up to date when an older version wrote it, and the one
// failure line when the folder cannot be written.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <stdexcept>

#include "desktop_entry_reader.h"
#include "startup/startup_manager.h"
#include "startup/startup_xdg.h"
#include "stdout_capture.h"
#include "test_env.h"

namespace {

const QString CREATED = QStringLiteral("[Startup] Raccourci de démarrage créé avec succès.");
const QString REMOVED = QStringLiteral("[Startup] Raccourci de démarrage supprimé.");
const QString FAILED = QStringLiteral("[Erreur Startup] : ");
const QString UPGRADED = QStringLiteral("[Startup] Raccourci de démarrage mis à jour.");
const QString MINIMIZED = QStringLiteral("--minimized");

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Restores an environment variable when the scope ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name)
        : name_(name), value_(qgetenv(name)), was_set_(qEnvironmentVariableIsSet(name)) {}
    ~EnvGuard() {
        if (was_set_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray value_;
    bool was_set_;
};

}  // namespace

class TestStartupManager : public QObject {
    Q_OBJECT
private slots:
    void folder_resolution_data();
    void folder_resolution();
    void entry_created_read_back_overwritten_removed();
    void exec_quoting_data();
    void exec_quoting();
    void older_entry_is_upgraded_data();
    void older_entry_is_upgraded();
    void entry_is_started_by_glib_data();
    void entry_is_started_by_glib();
    void write_failure_prints_one_line();
    void removal_failure_keeps_the_entry();
};

void TestStartupManager::folder_resolution_data() {
    QTest::addColumn<QString>("xdg");       // "-" = unset
    QTest::addColumn<QString>("home");      // "-" = unset
    QTest::addColumn<QString>("expected");  // "" = construction throws
    QTest::newRow("xdg") << "/tmp/cfg"
                         << "/tmp/h"
                         << "/tmp/cfg/autostart/OrvaLume.desktop";
    QTest::newRow("xdg empty") << ""
                               << "/tmp/h"
                               << "/tmp/h/.config/autostart/OrvaLume.desktop";
    QTest::newRow("xdg relative") << "rel/cfg"
                                  << "/tmp/h"
                                  << "/tmp/h/.config/autostart/OrvaLume.desktop";
    QTest::newRow("xdg unset") << "-"
                               << "/tmp/h"
                               << "/tmp/h/.config/autostart/OrvaLume.desktop";
    QTest::newRow("nothing") << "-"
                             << "-"
                             << "";
}

void TestStartupManager::folder_resolution() {
    QFETCH(QString, xdg);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    EnvGuard g1("XDG_CONFIG_HOME"), g2("HOME");
    auto set = [](const char* name, const QString& v) {
        if (v == QLatin1String("-"))
            qunsetenv(name);
        else
            qputenv(name, v.toUtf8());
    };
    set("XDG_CONFIG_HOME", xdg);
    set("HOME", home);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, StartupManager{});
    } else {
        StartupManager mgr;
        QCOMPARE(mgr.shortcut_path, expected);
    }
}

void TestStartupManager::entry_created_read_back_overwritten_removed() {
    TestEnv env;
    StartupManager mgr;
    const QString folder = env.appdata() + QStringLiteral("/autostart");
    QCOMPARE(mgr.shortcut_path, folder + QStringLiteral("/OrvaLume.desktop"));

    // The target is this program, as an absolute path.
    const QString target = StartupManager::target_path();
    QVERIFY(QFileInfo(target).isAbsolute());
    QCOMPARE(QFileInfo(target).canonicalFilePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    QCOMPARE(capture_stdout([&] { mgr.set_startup(true); }), QStringList{CREATED});
    const desktop_entry::Entry entry = desktop_entry::read_entry(read_all(mgr.shortcut_path));
    QVERIFY(entry.has_group);
    QCOMPARE(entry.type, QStringLiteral("Application"));
    QCOMPARE(entry.name, QStringLiteral("OrvaLume"));
    // Started at log-on, the program stays in the tray.
    QCOMPARE(entry.exec_args, (QStringList{target, MINIMIZED}));
    QCOMPARE(entry.path, QFileInfo(target).absolutePath());
    QVERIFY(read_all(mgr.shortcut_path).startsWith("[Desktop Entry]\n"));

    // Overwriting: whatever was there is replaced by a valid entry; one file, no leftovers.
    write_all(mgr.shortcut_path, "garbage\n");
    QCOMPARE(capture_stdout([&] { mgr.set_startup(true); }), QStringList{CREATED});
    QCOMPARE(desktop_entry::read_entry(read_all(mgr.shortcut_path)).exec_args,
             (QStringList{target, MINIMIZED}));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("OrvaLume.desktop")});

    // Removing, then removing what is no longer there: the same line, nothing else.
    QCOMPARE(capture_stdout([&] { mgr.set_startup(false); }), QStringList{REMOVED});
    QVERIFY(!QFileInfo::exists(mgr.shortcut_path));
    QCOMPARE(capture_stdout([&] { mgr.set_startup(false); }), QStringList{REMOVED});
    QVERIFY(!QFileInfo::exists(mgr.shortcut_path));
}

// What an Exec line holding a "%" runs: /bin/sh starts the path given as its $0, with the
// arguments after it.
QStringList through_sh(const QString& program, const QStringList& arguments = {}) {
    return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       arguments.isEmpty() ? QStringLiteral("exec \"$0\"")
                                           : QStringLiteral("exec \"$0\" \"$@\""),
                       program} +
           arguments;
}

void TestStartupManager::exec_quoting_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");  // as written in the file
    QTest::newRow("plain") << "/opt/orvalume/bin/orvalume"
                           << "/opt/orvalume/bin/orvalume";
    QTest::newRow("space") << "/home/a b/orvalume"
                           << "\"/home/a b/orvalume\"";
    QTest::newRow("single quote") << "/home/l'x/orvalume"
                                  << "\"/home/l'x/orvalume\"";
    // Inside the quotes " ` $ and \ take a backslash; then the string value doubles each backslash.
    QTest::newRow("dollar") << "/a/$HOME/o"
                            << "\"/a/\\\\$HOME/o\"";
    QTest::newRow("double quote") << "/a/\"q\"/o"
                                  << "\"/a/\\\\\"q\\\\\"/o\"";
    QTest::newRow("backslash") << "/a\\b/o"
                               << "\"/a\\\\\\\\b/o\"";
    QTest::newRow("backquote") << "/a/`x`/o"
                               << "\"/a/\\\\`x\\\\`/o\"";
    // With a "%" the path goes through /bin/sh (see exec_value); the "%" is doubled all the same.
    QTest::newRow("percent") << "/a/100%/o"
                             << "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" /a/100%%/o";
    QTest::newRow("percent quoted") << "/a b/%u"
                                    << "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/a b/%%u\"";
    QTest::newRow("newline") << "/a\nb/o"
                             << "\"/a\\nb/o\"";
    QTest::newRow("tab") << "/a\tb/o"
                         << "\"/a\\tb/o\"";
    QTest::newRow("reserved") << "/a/(x);y&z|w<v>u~t*s?r#q"
                              << "\"/a/(x);y&z|w<v>u~t*s?r#q\"";
    QTest::newRow("accents") << "/home/élodie/orvalume"
                             << "/home/élodie/orvalume";
}

void TestStartupManager::exec_quoting() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(startup_xdg::exec_value(program), exec);

    // The whole entry reads back to the same program and working folder.
    const QString folder = QFileInfo(program).absolutePath();
    const QByteArray text = startup_xdg::entry_text(program, folder);
    QVERIFY(text.contains("\nExec=" + exec.toUtf8() + "\n"));
    const desktop_entry::Entry entry = desktop_entry::read_entry(text);
    const bool sh = program.contains(QLatin1Char('%'));
    QCOMPARE(entry.exec_args, sh ? through_sh(program) : QStringList{program});
    QCOMPARE(entry.path, folder);

    // With the program's option after it, as the entry is written.
    const desktop_entry::Entry started =
        desktop_entry::read_entry(startup_xdg::entry_text(program, folder, {MINIMIZED}));
    QCOMPARE(started.exec_args,
             sh ? through_sh(program, {MINIMIZED}) : (QStringList{program, MINIMIZED}));
}

void TestStartupManager::older_entry_is_upgraded_data() {
    QTest::addColumn<QString>("present");  // what the autostart folder holds
    QTest::addColumn<bool>("upgraded");
    QTest::newRow("an older version's entry") << "older" << true;
    QTest::newRow("an older entry with other lines") << "older, other lines" << true;
    QTest::newRow("already up to date") << "current" << false;
    QTest::newRow("another program's path") << "other program" << false;
    QTest::newRow("not a desktop entry") << "garbage" << false;
    QTest::newRow("nothing") << "" << false;
}

void TestStartupManager::older_entry_is_upgraded() {
    QFETCH(QString, present);
    QFETCH(bool, upgraded);
    TestEnv env;
    StartupManager mgr;
    const QString target = StartupManager::target_path();
    const QString folder = QFileInfo(target).absolutePath();
    QByteArray before;
    if (present == QLatin1String("older"))
        before = startup_xdg::entry_text(target, folder);  // as versions before --minimized
    else if (present == QLatin1String("older, other lines"))
        before = "[Desktop Entry]\nType=Application\nName=OrvaLume\nExec=" +
                 startup_xdg::exec_value(target).toUtf8() + "\nX-GNOME-Autostart-enabled=true\n";
    else if (present == QLatin1String("current"))
        before = startup_xdg::entry_text(target, folder, {MINIMIZED});
    else if (present == QLatin1String("other program"))
        before = startup_xdg::entry_text(QStringLiteral("/opt/other/orvalume"), folder);
    else if (present == QLatin1String("garbage"))
        before = "garbage\n";
    if (!before.isEmpty())
        write_all(mgr.shortcut_path, before);

    const QStringList lines = capture_stdout([&] { mgr.upgrade_entry(); });
    QCOMPARE(lines, upgraded ? QStringList{UPGRADED} : QStringList{});
    if (before.isEmpty()) {
        QVERIFY(!QFileInfo::exists(mgr.shortcut_path));  // an entry the user removed stays so
        return;
    }
    const QByteArray after = read_all(mgr.shortcut_path);
    if (upgraded) {
        QCOMPARE(after, startup_xdg::entry_text(target, folder, {MINIMIZED}));
        QCOMPARE(desktop_entry::read_entry(after).exec_args, (QStringList{target, MINIMIZED}));
    } else {
        QCOMPARE(after, before);
    }
}

void TestStartupManager::entry_is_started_by_glib_data() {
    QTest::addColumn<QString>("folder");  // where the program lies, below a temporary folder
    // systemd's generator unescapes backslashes once more than the Desktop Entry rules say, so a
    // path holding one is checked with GLib alone.
    QTest::addColumn<bool>("systemd_too");
    QTest::newRow("plain") << "bin" << true;
    QTest::newRow("percent") << "100% sûr" << true;
    QTest::newRow("field code look-alike") << "a b/%u %f" << true;
    QTest::newRow("quotes and shell characters") << "l'x \"q\" `b` $HOME (p);e&|<>~*?#" << true;
    QTest::newRow("percent and dollar") << "50%$0" << true;
    QTest::newRow("equals sign") << "x=1" << true;
    QTest::newRow("backslash") << "a\\b %" << false;
}

void TestStartupManager::entry_is_started_by_glib() {
    // GNOME starts the session's autostart entries through GLib: its own parser must accept the
    // entry and start the program, by its exact path, in the entry's working folder.
    QFETCH(QString, folder);
    QFETCH(bool, systemd_too);
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!gio.isEmpty(),
             "gio is missing (Debian package libglib2.0-bin, installed by tools/deps.sh --tests)");
    TestEnv env;
    const QString base = env.appdata() + QStringLiteral("/programs/");
    const QString dir = base + folder;
    const QString program = dir + QStringLiteral("/orvalume");
    QVERIFY(QDir().mkpath(dir));
    write_all(program,
              "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$0\" \"$(pwd -P)\" \"$*\" > "
              "\"$ORVALUME_TEST_MARK\"\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    StartupManager mgr;
    startup_xdg::XdgStartupBackend backend;
    backend.write_entry(mgr.shortcut_path, program, dir, StartupManager::target_arguments());

    const QString mark = env.appdata() + QStringLiteral("/started");
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVALUME_TEST_MARK"), mark);
    launch.setProcessEnvironment(environment);
    launch.start(gio, {QStringLiteral("launch"), mgr.shortcut_path});
    QVERIFY(launch.waitForFinished(10000));
    QVERIFY2(launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 0,
             qPrintable(QString::fromUtf8(launch.readAllStandardError()) +
                        QString::fromUtf8(read_all(mgr.shortcut_path))));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(mark).size() > 0, 5000);
    QTest::qWait(50);
    const QStringList started = QString::fromUtf8(read_all(mark)).split(QLatin1Char('\n'));
    QCOMPARE(started.value(0), program);
    QCOMPARE(started.value(1), QFileInfo(dir).canonicalFilePath());
    QCOMPARE(started.value(2), MINIMIZED);

    // systemd's generator, which turns the same entries into services where the session runs
    // under systemd, keeps it too (where it is installed).
    const QString generator =
        QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
    if (systemd_too && QFileInfo(generator).isExecutable()) {
        const QString units = env.appdata() + QStringLiteral("/units");
        QVERIFY(QDir().mkpath(units));
        QProcess generate;
        QProcessEnvironment generator_environment = QProcessEnvironment::systemEnvironment();
        generator_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                                     env.appdata() + QStringLiteral("/none"));
        generate.setProcessEnvironment(generator_environment);
        generate.start(generator, {units, units, units});
        QVERIFY(generate.waitForFinished(10000));
        QVERIFY2(QFileInfo::exists(units + QStringLiteral("/app-OrvaLume@autostart.service")),
                 qPrintable(QString::fromUtf8(generate.readAllStandardError())));
    }
}

void TestStartupManager::write_failure_prints_one_line() {
    TestEnv env;
    // The configuration folder lies below a regular file: nothing can be created there (even
    // for root).
    const QString blocker = env.appdata() + QStringLiteral("/not_a_folder");
    write_all(blocker, "x");
    qputenv("XDG_CONFIG_HOME", (blocker + QStringLiteral("/config")).toUtf8());
    StartupManager mgr;
    const QStringList lines = capture_stdout([&] { mgr.set_startup(true); });
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(FAILED), qPrintable(lines[0]));
    QVERIFY(lines[0].size() > FAILED.size());
    QVERIFY(!QFileInfo::exists(mgr.shortcut_path));
}

void TestStartupManager::removal_failure_keeps_the_entry() {
    TestEnv env;
    StartupManager mgr;
    // Something that cannot be deleted as a file: a folder that is not empty.
    write_all(mgr.shortcut_path + QStringLiteral("/inside"), "x");
    const QStringList lines = capture_stdout([&] { mgr.set_startup(false); });
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(FAILED), qPrintable(lines[0]));
    QVERIFY(QFileInfo::exists(mgr.shortcut_path));
}

QTEST_GUILESS_MAIN(TestStartupManager)
#include "test_startup_manager.moc"
