#include "nested_x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Starts an X server that writes its display number to standard output (-displayfd 1).
QString start_server(QProcess& server, const QString& program, const QStringList& arguments,
                     const QString& parent_display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!parent_display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), parent_display);
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(program, QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                      QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp")} +
                              arguments);
    if (!server.waitForStarted(5000))
        return {};
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 10000 &&
           server.state() == QProcess::Running) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return {};
    return QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

QString run_on(const QString& display, const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(1000);
        return program + QStringLiteral(" did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
               QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

void stop(QProcess& server) {
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished(3000);
        }
    }
}

// One key event at its time.
struct Event {
    long long at_ms;
    KeyCode keycode;
    bool press;
};

// Runs `work` on a thread of its own while the caller's event loop keeps running.
template <typename Work>
void keeping_events(Work work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    worker.join();
}

}  // namespace

NestedXServer::NestedXServer() {
    outer_display_ = start_server(
        outer_, QStringLiteral("Xvfb"),
        {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")}, {});
    if (outer_display_.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start");
        return;
    }
    for (const QStringList& command :
         {QStringList{QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("us")},
          QStringList{QStringLiteral("xset"), QStringLiteral("r"), QStringLiteral("off")}}) {
        error_ = run_on(outer_display_, command.front(), command.mid(1));
        if (!error_.isEmpty())
            return;
    }
    inner_display_ = start_server(
        inner_, QStringLiteral("Xephyr"),
        {QStringLiteral("-screen"), QStringLiteral("1000x700"), QStringLiteral("-no-host-grab")},
        outer_display_);
    if (inner_display_.isEmpty()) {
        error_ = QStringLiteral("Xephyr did not start (is xserver-xephyr installed?)");
        return;
    }
    for (const QStringList& command :
         {QStringList{QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("us")},
          QStringList{QStringLiteral("xset"), QStringLiteral("r"), QStringLiteral("off")}}) {
        error_ = run_inner(command.front(), command.mid(1));
        if (!error_.isEmpty())
            return;
    }
    // The nested server's window gets the outer server's keyboard focus (no window manager).
    Display* outer = XOpenDisplay(outer_display_.toLatin1().constData());
    if (!outer) {
        error_ = QStringLiteral("cannot open the outer display");
        return;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(outer, DefaultRootWindow(outer), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(outer, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                inner_window_ = children[i];
        }
        XFree(children);
    }
    if (inner_window_)
        XSetInputFocus(outer, inner_window_, RevertToParent, CurrentTime);
    XSync(outer, False);
    XCloseDisplay(outer);
    if (!inner_window_)
        error_ = QStringLiteral("the nested server's window was not found");
}

NestedXServer::~NestedXServer() {
    stop(inner_);
    stop(outer_);
}

QString NestedXServer::run_inner(const QString& program, const QStringList& arguments) const {
    return run_on(inner_display_, program, arguments);
}

std::vector<NestedXServer::Key> NestedXServer::keys_of(const QString& text, int gap_ms,
                                                       int hold_ms) {
    static const struct {
        char c;
        const char* keysym;
    } names[] = {{' ', "space"},   {'\'', "apostrophe"}, {'"', "quotedbl"}, {'~', "asciitilde"},
                 {'`', "grave"},   {'^', "asciicircum"}, {',', "comma"},    {'.', "period"},
                 {'-', "minus"},   {'?', "question"},    {'!', "exclam"},   {'<', "less"},
                 {'>', "greater"}, {'_', "underscore"},  {'=', "equal"},    {';', "semicolon"},
                 {':', "colon"},   {'/', "slash"}};
    std::vector<Key> keys;
    for (const QChar ch : text) {
        QString keysym(ch);
        for (const auto& n : names)
            if (ch == QLatin1Char(n.c))
                keysym = QString::fromLatin1(n.keysym);
        keys.push_back({keysym, gap_ms, hold_ms});
    }
    return keys;
}

void NestedXServer::type(const std::vector<Key>& keys) {
    Display* outer = XOpenDisplay(outer_display_.toLatin1().constData());
    if (!outer)
        return;
    const KeyCode shift = XKeysymToKeycode(outer, XStringToKeysym("Shift_L"));
    std::vector<Event> events;
    long long at = 0;
    for (const Key& key : keys) {
        const KeySym sym = XStringToKeysym(key.keysym.toLatin1().constData());
        const KeyCode code = XKeysymToKeycode(outer, sym);
        if (!code)
            continue;
        at += key.gap_ms;
        const bool shifted = XkbKeycodeToKeysym(outer, code, 0, 0) != sym;
        if (shifted) {
            // Shift around the key, and no other key in between.
            events.push_back({at, shift, true});
            events.push_back({at + 1, code, true});
            events.push_back({at + 2, code, false});
            events.push_back({at + 3, shift, false});
            at += 3;
        } else {
            events.push_back({at, code, true});
            events.push_back({at + std::max(1, key.hold_ms), code, false});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
    keeping_events([&] {
        const auto start = std::chrono::steady_clock::now();
        for (const Event& event : events) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(event.at_ms));
            XTestFakeKeyEvent(outer, event.keycode, event.press ? True : False, CurrentTime);
            XFlush(outer);
        }
        XSync(outer, False);
    });
    XCloseDisplay(outer);
}

void NestedXServer::press(const QString& keysym, bool down) {
    Display* outer = XOpenDisplay(outer_display_.toLatin1().constData());
    if (!outer)
        return;
    const KeyCode code = XKeysymToKeycode(outer, XStringToKeysym(keysym.toLatin1().constData()));
    XTestFakeKeyEvent(outer, code, down ? True : False, CurrentTime);
    XSync(outer, False);
    XCloseDisplay(outer);
}
