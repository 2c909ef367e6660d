// The command line read before any Qt application exists, and the built program started with it
// where there is no display at all.
#include <QProcess>
#include <QtTest>

#include "app/command_line.h"
#include "config/paths.h"
#include "test_env.h"

using command_line::Action;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void reads_the_command_line_data();
    void reads_the_command_line();
    void answers_without_a_display_data();
    void answers_without_a_display();
    void help_names_the_settings_file_in_use();
    void qt_options_reach_qt();

private:
    struct Run {
        int exit_code = -1;
        QString out, err;
    };
    // Runs the built program with no display in its environment; it must end by itself.
    static Run run_program(const QStringList& arguments);
    static QProcessEnvironment displayless_environment();
};

QProcessEnvironment TestCommandLine::displayless_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

TestCommandLine::Run TestCommandLine::run_program(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(displayless_environment());
    process.start(QStringLiteral(ORVALUME_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForStarted() || !process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end by itself: ") + QString::fromUtf8(process.readAll());
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestCommandLine::reads_the_command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");  // a part of the error message

    const int run = int(Action::Run), help = int(Action::ShowHelp),
              version = int(Action::ShowVersion), fail = int(Action::Fail);
    QTest::newRow("nothing") << QStringList{} << run << QString();
    QTest::newRow("Qt's value options, both dashes")
        << QStringList{"-platform", "offscreen", "--style",  "Fusion",
                       "-display",  ":3",        "-session", "1a_2b"}
        << run << QString();
    QTest::newRow("Qt's '=' forms")
        << QStringList{"-style=Fusion", "-stylesheet=/tmp/a.qss", "-qmljsdebugger=port:1"} << run
        << QString();
    QTest::newRow("Qt's flags") << QStringList{"-reverse", "--widgetcount", "-nograb"} << run
                                << QString();
    // Qt takes the word after a value option as its value, whatever it looks like.
    QTest::newRow("value that looks like an option")
        << QStringList{"-title", "--help"} << run << QString();
    QTest::newRow("-h") << QStringList{"-h"} << help << QString();
    QTest::newRow("--help beside Qt options")
        << QStringList{"-platform", "xcb", "--help"} << help << QString();
    QTest::newRow("--help wins over --version")
        << QStringList{"--version", "--help"} << help << QString();
    QTest::newRow("-v") << QStringList{"-v"} << version << QString();
    QTest::newRow("--version") << QStringList{"--version"} << version << QString();
    QTest::newRow("unknown long option")
        << QStringList{"--bogus"} << fail << QStringLiteral("Option inconnue : « --bogus »");
    QTest::newRow("unknown option with a value")
        << QStringList{"--bogus=1"} << fail << QStringLiteral("« --bogus »");
    QTest::newRow("no grouping of short options")
        << QStringList{"-hv"} << fail << QStringLiteral("« -hv »");
    QTest::newRow("unknown after a good one")
        << QStringList{"-platform", "xcb", "-x"} << fail << QStringLiteral("« -x »");
    QTest::newRow("value missing at the end")
        << QStringList{"-style"} << fail
        << QStringLiteral("L'option « -style » attend une valeur.");
    QTest::newRow("value given to a flag")
        << QStringList{"--version=2"} << fail
        << QStringLiteral("L'option « --version » ne prend pas de valeur.");
    QTest::newRow("a file name") << QStringList{"notes.txt"} << fail
                                 << QStringLiteral("Argument inattendu : « notes.txt »");
    QTest::newRow("options after --")
        << QStringList{"--", "--help"} << fail << QStringLiteral("« --help »");
}

void TestCommandLine::reads_the_command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, error);
    const command_line::Outcome outcome = command_line::parse(QStringList{"orvalume"} + arguments);
    QCOMPARE(int(outcome.action), action);
    if (error.isEmpty())
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    else
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
}

void TestCommandLine::answers_without_a_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("out_start");  // standard output begins with this
    QTest::addColumn<QString>("err_part");   // standard error holds this (empty: nothing at all)

    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QStringLiteral("Utilisation : orvalume [options]\n") << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0
                        << QStringLiteral("Utilisation : orvalume [options]\n") << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("OrvaLume 1.2.1\n") << QString();
    QTest::newRow("--version after a Qt option") << QStringList{"-style", "Fusion", "-v"} << 0
                                                 << QStringLiteral("OrvaLume 1.2.1\n") << QString();
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << QString()
        << QStringLiteral("[Erreur] Option inconnue : « --bogus ». Essayez « orvalume --help ».\n");
    QTest::newRow("stray argument")
        << QStringList{"x"} << 2 << QString() << QStringLiteral("Argument inattendu");
}

void TestCommandLine::answers_without_a_display() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, out_start);
    QFETCH(QString, err_part);
    const Run run = run_program(arguments);
    const QString what =
        QStringLiteral("exit %1\nout: %2\nerr: %3").arg(run.exit_code).arg(run.out, run.err);
    QVERIFY2(run.exit_code == exit_code, qPrintable(what));
    // No banner and no program start: only the answer.
    if (out_start.isEmpty())
        QVERIFY2(run.out.isEmpty(), qPrintable(what));
    else
        QVERIFY2(run.out.startsWith(out_start), qPrintable(what));
    if (err_part.isEmpty())
        QVERIFY2(run.err.isEmpty(), qPrintable(what));
    else
        QVERIFY2(run.err.contains(err_part), qPrintable(what));
    if (arguments.contains(QStringLiteral("--version")) || arguments.contains(QStringLiteral("-v")))
        QCOMPARE(run.out, QStringLiteral("OrvaLume 1.2.1\n"));
}

void TestCommandLine::help_names_the_settings_file_in_use() {
    TestEnv env;
    const Run run = run_program({QStringLiteral("--help")});
    QCOMPARE(run.exit_code, 0);
    const QString expected = paths::build_mode() == paths::Mode::Packaged
                                 ? env.appdata() + QStringLiteral("/OrvaLume/config.json")
                                 : env.user_config_path();
    QVERIFY2(run.out.contains(QStringLiteral("\nRéglages : ") + expected + QLatin1Char('\n')),
             qPrintable(run.out));
    // Asking for help writes nothing.
    QVERIFY(!QFileInfo::exists(env.user_config_path()));
    QVERIFY(!QFileInfo::exists(env.appdata() + QStringLiteral("/OrvaLume")));
}

void TestCommandLine::qt_options_reach_qt() {
    // Without a display the program only starts if "-platform offscreen" reached Qt.
    TestEnv env;
    const QByteArray settings = R"({"first_run_done": true, "enabled": false})";
    // Whichever mode this build is: the development file and the packaged one.
    env.write_file(QStringLiteral("config.json"), settings);
    QDir().mkpath(env.appdata() + QStringLiteral("/OrvaLume"));
    QFile packaged(env.appdata() + QStringLiteral("/OrvaLume/config.json"));
    QVERIFY(packaged.open(QIODevice::WriteOnly) && packaged.write(settings) == settings.size());
    packaged.close();
    QProcess process;
    process.setProcessEnvironment(displayless_environment());
    process.start(QStringLiteral(ORVALUME_EXECUTABLE),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("-style=Fusion")});
    QVERIFY(process.waitForStarted());
    QString out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains(QStringLiteral("[Info] Démarrage de OrvaLume Engine...")) &&
           process.state() == QProcess::Running && clock.elapsed() < 15000) {
        process.waitForReadyRead(100);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(running, qPrintable(out + err));
    QVERIFY2(out.startsWith(QString(40, QLatin1Char('=')) + QLatin1Char('\n')), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("[Info] Démarrage de OrvaLume Engine...")),
             qPrintable(out + err));
    QVERIFY2(!err.contains(QStringLiteral("[Erreur]")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
