// The real program end to end under a private X server: the built `orvalume` runs on the X11
// backend with a temporary configuration, keys are typed with xdotool into a separate Qt text
// field (this process), and the field is read back.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

#include "test_env.h"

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
    // Waits until the program has printed `line` at least `count` times.
    bool wait_for_line(const QString& line, int count = 1, int timeout_ms = 15000);
    // Types the keys and a "." marker; returns the field's text once the marker arrived.
    QString type_and_read(const QStringList& keys);

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<QProcess> program_;
    QString out_;
    std::unique_ptr<QLineEdit> field_;
};

void TestProgramEndToEnd::xdotool(const QStringList& args) {
    const QString failure = run_keeping_events(QStringLiteral("xdotool"), args);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QStringLiteral("; program output:\n") + out_));
}

bool TestProgramEndToEnd::wait_for_line(const QString& line, int count, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        if (out_.split(QLatin1Char('\n')).count(line) >= count)
            return true;
        QTest::qWait(20);
    }
    return false;
}

QString TestProgramEndToEnd::type_and_read(const QStringList& keys) {
    field_->clear();
    type_keys(keys + QStringList{"period"});
    QElapsedTimer clock;
    clock.start();
    while (!field_->text().endsWith(QLatin1Char('.')) && clock.elapsed() < 5000)
        QTest::qWait(20);
    QTest::qWait(100);  // anything typed late would land behind the marker
    return field_->text();
}

void TestProgramEndToEnd::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
    env_ = std::make_unique<TestEnv>();
    env_->write_file(QStringLiteral("config.json"),
                     R"({"enabled": true, "first_run_done": true, "language": "Espagnol",)"
                     R"( "notifications": true, "discrete_notifications": true, "ui_mode": "standard"})");

    program_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program_->setProcessEnvironment(environment);
    program_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(program_.get(), &QProcess::readyReadStandardOutput, this,
            [this] { out_ += QString::fromUtf8(program_->readAllStandardOutput()); });
    program_->start(QStringLiteral(ORVALUME_EXECUTABLE), {});
    QVERIFY(program_->waitForStarted());
    QVERIFY2(wait_for_line(QStringLiteral("[Info] Moteur activé. En attente de frappe...")), qPrintable(out_));
    // The program's window is mapped before the field takes the focus.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^OrvaLume$"});

    field_ = std::make_unique<QLineEdit>();
    field_->setWindowTitle(QStringLiteral("field"));
    field_->resize(600, 40);
    field_->show();
    QVERIFY(QTest::qWaitForWindowExposed(field_.get()));
    xdotool({"windowfocus", "--sync", QString::number(field_->winId())});
    QTRY_VERIFY(field_->hasFocus());
}

void TestProgramEndToEnd::cleanupTestCase() {
    field_.reset();
    if (program_) {
        program_->terminate();
        if (!program_->waitForFinished(5000))
            program_->kill();
        program_->waitForFinished(5000);
        // Typed text never reaches standard output.
        QVERIFY2(!out_.contains(QStringLiteral("á")) && !out_.contains(QStringLiteral("'a")), qPrintable(out_));
    }
    program_.reset();
    env_.reset();
}

void TestProgramEndToEnd::init() {
    QVERIFY2(program_->state() == QProcess::Running, qPrintable(out_));
    type_keys({"Escape"});
}

void TestProgramEndToEnd::starts_with_banner_and_engine_on() {
    const QStringList lines = out_.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 3, qPrintable(out_));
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
    QVERIFY2(wait_for_line(QStringLiteral("[Info] Moteur arrêté.")), qPrintable(out_));
    QVERIFY(env_->read_file(QStringLiteral("config.json")).contains("\"enabled\": false"));
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("'a."));

    type_keys({"ctrl+shift+e"});
    QVERIFY2(wait_for_line(QStringLiteral("[Info] Moteur activé. En attente de frappe..."), 2), qPrintable(out_));
    QCOMPARE(type_and_read({"apostrophe", "a"}), QStringLiteral("á."));
}

QTEST_MAIN(TestProgramEndToEnd)
#include "test_program_e2e.moc"
