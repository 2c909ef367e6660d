// The installed program as a user meets it on a fresh account: started from its installed path
// with an empty home folder under a private X server (run_under_xvfb.sh), it finds its data in
// the install, replaces a shortcut typed into another application's text field and keeps its
// settings in ~/.config/OrvaLume/config.json.
//
// Environment: ORVALUME_INSTALLED_PROGRAM (default /usr/bin/orvalume); HOME an empty folder;
// XDG_CONFIG_HOME, APPDATA and ORVALUME_RESOURCE_ROOT unset.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

#include "program_under_test.h"

namespace {

QString installed_program() {
    const QString given = qEnvironmentVariable("ORVALUME_INSTALLED_PROGRAM");
    return given.isEmpty() ? QStringLiteral("/usr/bin/orvalume") : given;
}

QJsonObject read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every file under `folder`, relative to it.
QStringList files_under(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

}  // namespace

class TestInstalledProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void starts_with_banner_and_installed_language();
    void replaces_in_another_application();
    void settings_live_in_the_home_config_folder();

private:
    void xdotool(const QStringList& args);
    QString type_and_read(const QStringList& keys) {
        return program_under_test::type_and_read(*field_, keys,
                                                 [this](const QStringList& a) { xdotool(a); });
    }

    QString home_, config_file_;
    program_under_test::Program program_;
    std::unique_ptr<QLineEdit> field_;
};

void TestInstalledProgram::xdotool(const QStringList& args) {
    const QString failure = program_under_test::run_tool(QStringLiteral("xdotool"), args);
    QVERIFY2(failure.isEmpty(),
             qPrintable(failure + QStringLiteral("\nprogram output:\n") + program_.output()));
}

void TestInstalledProgram::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
    for (const char* name : {"XDG_CONFIG_HOME", "APPDATA", "ORVALUME_RESOURCE_ROOT"})
        QVERIFY2(qEnvironmentVariableIsEmpty(name), name);
    home_ = QDir::homePath();
    QVERIFY2(files_under(home_).isEmpty(), "HOME must be an empty folder");
    config_file_ = home_ + QStringLiteral("/.config/OrvaLume/config.json");
    QVERIFY2(QFileInfo(installed_program()).isExecutable(), qPrintable(installed_program()));

    program_.start(installed_program(), QProcessEnvironment::systemEnvironment(), home_);
    QVERIFY(program_.started());
    QVERIFY2(
        program_.wait_for_line(QStringLiteral("[Info] Moteur activé. En attente de frappe...")),
        qPrintable(program_.output()));
    // A first start: the welcome wizard opens over the control panel.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^Assistant OrvaLume$"});
    field_ = program_under_test::focused_field([this](const QStringList& a) { xdotool(a); });
    QVERIFY(field_->hasFocus());
}

void TestInstalledProgram::cleanupTestCase() {
    field_.reset();
    program_.stop();
    // Typed text never reaches standard output.
    QVERIFY2(!program_.output().contains(QStringLiteral("á")) &&
                 !program_.output().contains(QStringLiteral("'a")),
             qPrintable(program_.output()));
}

void TestInstalledProgram::starts_with_banner_and_installed_language() {
    const QString out = program_.output();
    const QStringList lines = out.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 4, qPrintable(out));
    const QString rule(40, QLatin1Char('='));
    QCOMPARE(lines[0], rule);
    QVERIFY2(lines[1].startsWith(QStringLiteral("🌍 ")), qPrintable(lines[1]));
    QCOMPARE(lines[2], rule);
    QCOMPARE(lines[3], QStringLiteral("[Info] Démarrage de OrvaLume Engine..."));
    // The default language's table, read from the install (<bin>/../share/orvalume).
    const QString table = QFileInfo(installed_program()).canonicalPath() +
                          QStringLiteral("/../share/orvalume/src/languages/spanish.json");
    const qsizetype count =
        read_json(table).value(QStringLiteral("replacements")).toObject().size();
    QVERIFY2(count > 0, qPrintable(table));
    QVERIFY2(lines.contains(
                 QStringLiteral("[Info] Langue chargée : Espagnol (%1 raccourcis)").arg(count)),
             qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("[Erreur]")), qPrintable(out));
}

void TestInstalledProgram::replaces_in_another_application() {
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("á."));
    QCOMPARE(type_and_read({"x", "asciitilde", "n"}), QStringLiteral("xñ."));
    QCOMPARE(type_and_read({"apostrophe", "space", "a"}), QStringLiteral("' a."));
}

void TestInstalledProgram::settings_live_in_the_home_config_folder() {
    // Building the control panel with replacement on wrote the settings, and only there.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config_file_), 5000);
    QCOMPARE(read_json(config_file_).value(QStringLiteral("enabled")), QJsonValue(true));
    QCOMPARE(read_json(config_file_).value(QStringLiteral("first_run_done")), QJsonValue(false));

    // Finishing the welcome wizard (Enter on its "Continuer" button) is saved there too.
    const QString found = [this] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {"search", "--onlyvisible", "--name", "^Assistant OrvaLume$"});
        search.waitForFinished(5000);
        return QString::fromUtf8(search.readAllStandardOutput())
            .split(QLatin1Char('\n'))
            .value(0)
            .trimmed();
    }();
    QVERIFY2(!found.isEmpty(), "the welcome wizard is not shown");
    xdotool({"windowfocus", "--sync", found});
    xdotool({"key", "Return"});
    QTRY_COMPARE_WITH_TIMEOUT(read_json(config_file_).value(QStringLiteral("first_run_done")),
                              QJsonValue(true), 5000);
    QCOMPARE(read_json(config_file_).value(QStringLiteral("language")),
             QJsonValue(QStringLiteral("Espagnol")));

    const QStringList configs = files_under(home_).filter(QStringLiteral("config.json"));
    QCOMPARE(configs, QStringList{QStringLiteral(".config/OrvaLume/config.json")});
}

QTEST_MAIN(TestInstalledProgram)
#include "test_installed_program.moc"
