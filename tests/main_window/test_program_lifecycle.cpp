// The built program's life under an X server of the test's own: a second start, the system
// asking it to end (SIGTERM, SIGINT, SIGHUP), and the X server going away.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <memory>
#include <vector>

#include "test_env.h"
#include "xvfb_server.h"

namespace {

// The whole core keyboard mapping, to compare before and after.
std::vector<KeySym> keyboard_mapping(const QString& display_name) {
    Display* d = XOpenDisplay(display_name.toLocal8Bit().constData());
    if (!d)
        return {};
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::vector<KeySym> out(syms, syms + static_cast<std::size_t>(hi - lo + 1) * per);
    XFree(syms);
    XCloseDisplay(d);
    return out;
}

// One run of the program with its output gathered.
class Program {
public:
    // `session_type`: XDG_SESSION_TYPE for the program (empty: none).
    explicit Program(const XvfbServer& x, const QString& session_type = QString(),
                     const QString& program = QStringLiteral(ORVALUME_EXECUTABLE),
                     const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (!session_type.isEmpty())
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), session_type);
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process_.setProcessEnvironment(environment);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += QString::fromUtf8(process_.readAllStandardOutput()); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { err_ += QString::fromUtf8(process_.readAllStandardError()); });
        process_.start(program, arguments);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool wait_for_line(const QString& line, int timeout_ms = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (!lines().contains(line) && clock.elapsed() < timeout_ms)
            QTest::qWait(20);
        return lines().contains(line);
    }
    bool wait_for_end(int timeout_ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < timeout_ms)
            QTest::qWait(20);
        return process_.state() == QProcess::NotRunning;
    }
    QStringList lines() const { return out_.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString output() const { return out_ + QStringLiteral("\n--- stderr:\n") + err_; }
    QString errors() const { return err_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString out_, err_;
};

// A notification area on the server: trayer, a small stand-alone system tray (Debian's
// package, installed by tools/deps.sh --tests). Ready once it owns the tray selection.
class TrayHost {
public:
    explicit TrayHost(const XvfbServer& x) : display_(x.display()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("24")});
    }
    ~TrayHost() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready(int timeout_ms = 10000) {
        Display* d = XOpenDisplay(display_.toLocal8Bit().constData());
        if (!d)
            return false;
        const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
        QElapsedTimer clock;
        clock.start();
        bool owned = false;
        while (!(owned = XGetSelectionOwner(d, selection) != None) &&
               clock.elapsed() < timeout_ms && process_.state() != QProcess::NotRunning)
            QTest::qWait(20);
        XCloseDisplay(d);
        return owned;
    }

private:
    QString display_;
    QProcess process_;
};

// Asks the window titled "OrvaLume" to close, as its title bar's close button does. Returns how
// many such windows were asked.
int close_main_window(const QString& display_name) {
    Display* d = XOpenDisplay(display_name.toLocal8Bit().constData());
    if (!d)
        return 0;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count);
    int sent = 0;
    for (unsigned i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* name = nullptr;
        if (XGetWindowProperty(d, children[i], net_wm_name, 0, 64, False, utf8, &type, &format, &n,
                               &after, &name) == Success &&
            name) {
            if (QByteArray(reinterpret_cast<char*>(name)) == "OrvaLume") {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(delete_window);
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(d, children[i], False, NoEventMask, &event);
                ++sent;
            }
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    XCloseDisplay(d);
    return sent;
}

// The class (WM_CLASS) of a window, or nothing.
QByteArray window_class(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return {};
    QByteArray name = hint.res_class ? QByteArray(hint.res_class) : QByteArray();
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

// Whether a window of class `icon_class` lies inside a window of class `host_class` under `w`.
bool holds(Display* d, Window w, const QByteArray& host_class, const QByteArray& icon_class,
           bool inside_host = false) {
    const QByteArray klass = window_class(d, w);
    if (inside_host && klass == icon_class)
        return true;
    inside_host = inside_host || klass == host_class;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root_return, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = holds(d, children[i], host_class, icon_class, inside_host);
    if (children)
        XFree(children);
    return found;
}

// Whether the program's tray icon is embedded in trayer's notification area.
bool tray_icon_embedded(const QString& display_name) {
    Display* d = XOpenDisplay(display_name.toLocal8Bit().constData());
    if (!d)
        return false;
    const bool found = holds(d, DefaultRootWindow(d), "trayer", "orvalume");
    XCloseDisplay(d);
    return found;
}

const QString ENGINE_ON = QStringLiteral("[Info] Moteur activé. En attente de frappe...");
const QString ENGINE_OFF = QStringLiteral("[Info] Moteur arrêté.");

}  // namespace

class TestProgramLifecycle : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void asked_to_end_by_the_system_data();
    void asked_to_end_by_the_system();
    void a_second_start_brings_the_first_forward();
    void closed_without_a_notification_area();
    void the_x_server_going_away();
    void a_wayland_session_is_told_data();
    void a_wayland_session_is_told();
    void started_at_log_on_by_its_autostart_entry();

private:
    // Types keys on the server with xdotool.
    void keys(const QStringList& names) {
        const QString failure = x_->run(
            QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
                names);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // Whether a mapped window of the program named "OrvaLume" is on the server.
    bool main_window_shown() {
        return x_
            ->run(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), QStringLiteral("^OrvaLume$")})
            .isEmpty();
    }

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<XvfbServer> x_;
};

void TestProgramLifecycle::init() {
    env_ = std::make_unique<TestEnv>();
    env_->write_file(QStringLiteral("config.json"),
                     R"({"first_run_done": true, "notifications": false, "language": "Espagnol"})");
    qputenv("ORVALUME_LOCAL_UPDATE_SERVICE", "http://127.0.0.1:9");
    x_ = std::make_unique<XvfbServer>();
    QVERIFY2(x_->ok(), "Xvfb did not start");
}

void TestProgramLifecycle::cleanup() {
    x_.reset();
    env_.reset();
}

void TestProgramLifecycle::a_wayland_session_is_told_data() {
    QTest::addColumn<QString>("session_type");
    QTest::addColumn<bool>("told");
    QTest::newRow("wayland (XWayland gives the display)") << "wayland" << true;
    QTest::newRow("x11") << "x11" << false;
}

void TestProgramLifecycle::a_wayland_session_is_told() {
    QFETCH(QString, session_type);
    QFETCH(bool, told);
    const QString line = QStringLiteral(
        "[Avertissement] Session Wayland : seules les applications qui passent par X11 "
        "(XWayland) reçoivent les remplacements.");
    Program program(*x_, session_type);
    QVERIFY2(program.wait_for_line(ENGINE_ON), qPrintable(program.output()));
    QCOMPARE(program.lines().count(line), told ? 1 : 0);
    // Told before the engine starts, once.
    if (told)
        QVERIFY(program.lines().indexOf(line) < program.lines().indexOf(ENGINE_ON));
}

void TestProgramLifecycle::asked_to_end_by_the_system_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM (the session ends, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C in a terminal)") << int(SIGINT);
    QTest::newRow("SIGHUP (the terminal goes)") << int(SIGHUP);
}

void TestProgramLifecycle::asked_to_end_by_the_system() {
    QFETCH(int, signal_number);
    const std::vector<KeySym> mapping_before = keyboard_mapping(x_->display());
    QVERIFY(!mapping_before.empty());

    Program program(*x_);
    QVERIFY2(program.wait_for_line(ENGINE_ON), qPrintable(program.output()));
    // A replacement borrows a key code for "á" (typed into no window: nothing has the focus).
    keys({"apostrophe", "a"});
    QElapsedTimer clock;
    clock.start();
    while (keyboard_mapping(x_->display()) == mapping_before && clock.elapsed() < 5000)
        QTest::qWait(20);
    QVERIFY2(keyboard_mapping(x_->display()) != mapping_before, "no key code was borrowed");

    ::kill(static_cast<pid_t>(program.process().processId()), signal_number);
    QVERIFY2(program.wait_for_end(), qPrintable(program.output()));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QCOMPARE(program.lines().last(), ENGINE_OFF);
    QVERIFY(keyboard_mapping(x_->display()) == mapping_before);  // the key codes given back
}

void TestProgramLifecycle::a_second_start_brings_the_first_forward() {
    TrayHost tray(*x_);
    QVERIFY2(tray.ready(), "trayer did not start (tools/deps.sh --tests installs it)");
    Program first(*x_);
    QVERIFY2(first.wait_for_line(ENGINE_ON), qPrintable(first.output()));
    QTRY_VERIFY_WITH_TIMEOUT(main_window_shown(), 10000);

    // Closed to the tray, as the title bar's close button does.
    QCOMPARE(close_main_window(x_->display()), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!main_window_shown(), 5000);

    Program second(*x_);
    QVERIFY2(second.wait_for_end(), qPrintable(second.output()));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.lines().contains(QStringLiteral(
                 "[Info] OrvaLume est déjà lancé : sa fenêtre est ramenée au premier plan.")),
             qPrintable(second.output()));
    // It never hooked the keyboard.
    QVERIFY(!second.lines().contains(ENGINE_ON));
    QTRY_VERIFY_WITH_TIMEOUT(main_window_shown(), 5000);
    QCOMPARE(first.process().state(), QProcess::Running);
}

void TestProgramLifecycle::closed_without_a_notification_area() {
    // No tray on the server: hidden, the window could not come back. It is minimised instead,
    // the program says so once, and goes on replacing.
    Program program(*x_);
    QVERIFY2(program.wait_for_line(ENGINE_ON), qPrintable(program.output()));
    QTRY_VERIFY_WITH_TIMEOUT(main_window_shown(), 10000);
    const QString told = QStringLiteral(
        "[Avertissement] Aucune zone de notification n'est disponible : la fenêtre est réduite au "
        "lieu d'être cachée.");
    QCOMPARE(close_main_window(x_->display()), 1);
    QVERIFY2(program.wait_for_line(told, 5000), qPrintable(program.output()));
    QCOMPARE(close_main_window(x_->display()), 1);
    QTest::qWait(300);
    QCOMPARE(program.lines().count(told), 1);
    QCOMPARE(program.process().state(), QProcess::Running);
    // Not hidden: the window is still on the screen (no window manager here to iconify it).
    QVERIFY(main_window_shown());
    QCOMPARE(program.lines().count(ENGINE_OFF), 0);
}

void TestProgramLifecycle::the_x_server_going_away() {
    Program program(*x_);
    QVERIFY2(program.wait_for_line(ENGINE_ON), qPrintable(program.output()));
    keys({"apostrophe", "a"});
    QTest::qWait(200);
    x_->kill();
    QVERIFY2(program.wait_for_end(), qPrintable(program.output()));
    QVERIFY2(program.process().exitStatus() == QProcess::NormalExit, qPrintable(program.output()));
    QCOMPARE(program.process().exitCode(), 1);
    const QString line = QStringLiteral(
        "[Erreur] OrvaLume s'arrête : la connexion au serveur d'affichage a été perdue.");
    QCOMPARE(program.lines().count(line), 1);
    QCOMPARE(program.lines().last(), line);
    // Ended once, from one thread: no second exit racing the first.
    QVERIFY2(!program.errors().contains(QStringLiteral("another thread")) &&
                 !program.errors().contains(QStringLiteral("AddressSanitizer")),
             qPrintable(program.output()));
}

QTEST_GUILESS_MAIN(TestProgramLifecycle)
#include "test_program_lifecycle.moc"

void TestProgramLifecycle::started_at_log_on_by_its_autostart_entry() {
    env_->write_file(QStringLiteral("config.json"),
                     R"({"first_run_done": true, "notifications": false, "language": "Espagnol",
                         "enabled": true, "startup": true})");
    // The entry an older version wrote: the program with no argument.
    const QString entry = env_->appdata() + QStringLiteral("/autostart/OrvaLume.desktop");
    QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
    {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=OrvaLume\nExec=" +
                   QByteArray(ORVALUME_EXECUTABLE) + "\nTerminal=false\n");
    }
    {
        // A start with `startup` on brings it up to date.
        Program first(*x_);
        QVERIFY2(
            first.wait_for_line(QStringLiteral("[Startup] Raccourci de démarrage mis à jour.")),
            qPrintable(first.output()));
        ::kill(static_cast<pid_t>(first.process().processId()), SIGTERM);
        QVERIFY2(first.wait_for_end(), qPrintable(first.output()));
    }
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList command;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            command = QProcess::splitCommand(QString::fromUtf8(line.mid(5)));
    QCOMPARE(command, (QStringList{QStringLiteral(ORVALUME_EXECUTABLE), "--minimized"}));

    // The session starts it: no window, the icon in the notification area, replacements made.
    TrayHost tray(*x_);
    QVERIFY2(tray.ready(), "trayer did not start (tools/deps.sh --tests installs it)");
    Program at_log_on(*x_, QString(), command.first(), command.mid(1));
    QVERIFY2(at_log_on.wait_for_line(ENGINE_ON), qPrintable(at_log_on.output()));
    QTRY_VERIFY_WITH_TIMEOUT(tray_icon_embedded(x_->display()), 10000);
    QTest::qWait(500);
    QVERIFY(!main_window_shown());
    keys({"apostrophe", "a", "space", "apostrophe", "e"});
    // Counted, and written at the orderly end: counts only, nothing of what was typed.
    const QString stats = env_->root() + QStringLiteral("/stats.json");
    QTest::qWait(500);
    ::kill(static_cast<pid_t>(at_log_on.process().processId()), SIGTERM);
    QVERIFY2(at_log_on.wait_for_end(), qPrintable(at_log_on.output()));
    QVERIFY(!main_window_shown());
    QFile written(stats);
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(stats));
    const QByteArray bytes = written.readAll();
    const QJsonObject days = QJsonDocument::fromJson(bytes).object().value("days").toObject();
    QCOMPARE(days.size(), 1);
    QCOMPARE(days.begin().value().toObject().value("Espagnol").toInt(), 2);
    for (const char* typed : {"'a", "'e", "\u00e1", "\u00e9", "á", "é"})
        QVERIFY2(!bytes.contains(typed), typed);
}
