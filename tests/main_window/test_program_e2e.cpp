// The real program end to end under a private X server: the built `orvalume` runs on the X11
// backend with a temporary configuration, keys are typed with xdotool into a separate Qt text
// field (this process), and the field is read back.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QtTest>

#include <memory>

#include "program_under_test.h"
#include "test_env.h"

using program_under_test::Program;

class TestProgramEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void starts_with_banner_and_engine_on();
    void replaces_in_another_application();
    void hotkey_switches_off_and_on();

private:
    void xdotool(const QStringList& args);
    void type_keys(const QStringList& keys) { xdotool(QStringList{"key", "--delay", "40"} + keys); }
    QString type_and_read(const QStringList& keys) {
        return program_under_test::type_and_read(*field_, keys,
                                                 [this](const QStringList& a) { xdotool(a); });
    }

    std::unique_ptr<TestEnv> env_;
    Program program_;
    std::unique_ptr<QLineEdit> field_;
};

void TestProgramEndToEnd::xdotool(const QStringList& args) {
    const QString failure = program_under_test::run_tool(QStringLiteral("xdotool"), args);
    QVERIFY2(failure.isEmpty(),
             qPrintable(failure + QStringLiteral("; program output:\n") + program_.output()));
}

void TestProgramEndToEnd::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
    env_ = std::make_unique<TestEnv>();
    env_->write_file(
        QStringLiteral("config.json"),
        R"({"enabled": true, "first_run_done": true, "language": "Espagnol",)"
        R"( "notifications": true, "discrete_notifications": true, "ui_mode": "standard"})");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program_.start(QStringLiteral(ORVALUME_EXECUTABLE), environment);
    QVERIFY(program_.started());
    QVERIFY2(
        program_.wait_for_line(QStringLiteral("[Info] Moteur activé. En attente de frappe...")),
        qPrintable(program_.output()));
    // The program's window is mapped before the field takes the focus.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^OrvaLume$"});
    field_ = program_under_test::focused_field([this](const QStringList& a) { xdotool(a); });
    QVERIFY(field_->hasFocus());
}

void TestProgramEndToEnd::cleanupTestCase() {
    field_.reset();
    program_.stop();
    // Typed text never reaches standard output.
    QVERIFY2(!program_.output().contains(QStringLiteral("á")) &&
                 !program_.output().contains(QStringLiteral("'a")),
             qPrintable(program_.output()));
    // The replacements made in the field (two, then one after the hotkey) are counted and
    // written at the orderly end: counts only, nothing of what was typed.
    const QByteArray stats = env_->read_file(QStringLiteral("stats.json"));
    const QJsonObject days = QJsonDocument::fromJson(stats).object().value("days").toObject();
    QCOMPARE(days.size(), 1);
    QCOMPARE(days.begin().value().toObject(), QJsonObject({{"Espagnol", 3}}));
    for (const char* typed : {"'a", "'e", "xé", "\\u00e1", "á", "é"})
        QVERIFY2(!stats.contains(typed), typed);
    env_.reset();
}

void TestProgramEndToEnd::init() {
    QVERIFY2(program_.running(), qPrintable(program_.output()));
    type_keys({"Escape"});
}

void TestProgramEndToEnd::starts_with_banner_and_engine_on() {
    const QStringList lines = program_.output().split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 3, qPrintable(program_.output()));
    const QString rule(40, QLatin1Char('='));
    QCOMPARE(lines[0], rule);
    QVERIFY2(lines[1].startsWith(QStringLiteral("🌍 ")), qPrintable(lines[1]));
    QCOMPARE(lines[2], rule);
    QCOMPARE(lines[3], QStringLiteral("[Info] Démarrage de OrvaLume Engine..."));
    // Building the window with enabled true wrote it back.
    QVERIFY(env_->read_file(QStringLiteral("config.json")).contains("\"enabled\": true"));
}

void TestProgramEndToEnd::replaces_in_another_application() {
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("á."));
    // The toast shown for the first replacement took no focus: the next one lands too.
    QCOMPARE(type_and_read({"x", "apostrophe", "e"}), QStringLiteral("xé."));
}

void TestProgramEndToEnd::hotkey_switches_off_and_on() {
    type_keys({"ctrl+shift+e"});
    QVERIFY2(program_.wait_for_line(QStringLiteral("[Info] Moteur arrêté.")),
             qPrintable(program_.output()));
    QVERIFY(env_->read_file(QStringLiteral("config.json")).contains("\"enabled\": false"));
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("'a."));

    type_keys({"ctrl+shift+e"});
    QVERIFY2(
        program_.wait_for_line(QStringLiteral("[Info] Moteur activé. En attente de frappe..."), 2),
        qPrintable(program_.output()));
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("á."));
}

QTEST_MAIN(TestProgramEndToEnd)
#include "test_program_e2e.moc"
