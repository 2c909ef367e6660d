// Latency probe (not a test): the time from a shortcut's last key to the replacement shown in
// a real Qt text field, minus the handler's 20 ms wait, over 30 trials. Keys are injected with
// XTEST on a connection of the probe's own; the clock stops when the field's text changes to
// the replacement. Run it under an X server with the US layout, e.g.
//     tests/platform/run_under_xvfb.sh build/bench/platform/x11_latency_probe
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "platform/x11_keyboard_hook.h"
#include "test_env.h"

namespace {

void tap(Display* d, KeySym sym) {
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    XFlush(d);
}

bool wait_for(QLineEdit& field, const QString& text, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (field.text() != text) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestEnv env{TestEnv::Options{true, false, false}};
    env.write_file(QStringLiteral("src/languages/probe.json"),
                   R"({"name": "Sonde", "replacements": {"'a": "á"}})");
    env.write_file(QStringLiteral("config.json"), R"({"language": "Sonde"})");

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    auto hook = std::make_shared<platform::x11::X11KeyboardHook>();
    // The moment the hook reports the last key splits the figure into observing and the rest.
    std::atomic<std::int64_t> seen_ns{0};
    hook->subscribe([&seen_ns](const platform::KeyEvent& e) {
        if (e.name == "a")
            seen_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    OrvaLumeEngine engine(hook);
    engine.start();
    // Subscribed after the listener, so it runs once the listener's handler has returned.
    std::atomic<std::int64_t> handled_ns{0};
    hook->subscribe([&handled_ns](const platform::KeyEvent& e) {
        if (e.name == "a")
            handled_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    });

    QLineEdit field;
    field.resize(400, 40);
    field.show();
    if (!QTest::qWaitForWindowExposed(&field))
        return 1;
    XSetInputFocus(d, static_cast<Window>(field.winId()), RevertToParent, CurrentTime);
    XSync(d, False);
    QElapsedTimer focus;
    focus.start();
    while (!field.hasFocus() && focus.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    constexpr int trials = 30;
    constexpr double wait_ms = 20.0;
    std::vector<double> beyond, observed, handled;
    for (int i = 0; i < trials; ++i) {
        field.clear();
        tap(d, XK_apostrophe);
        if (!wait_for(field, QStringLiteral("'")))
            return 1;
        QElapsedTimer t;
        tap(d, XK_a);
        t.start();
        const auto sent = std::chrono::steady_clock::now().time_since_epoch().count();
        if (!wait_for(field, QStringLiteral("á")))
            return 1;
        beyond.push_back(t.nsecsElapsed() / 1e6 - wait_ms);
        observed.push_back((seen_ns - sent) / 1e6);
        handled.push_back((handled_ns - seen_ns) / 1e6 - wait_ms);
        tap(d, XK_Escape);
    }
    std::sort(beyond.begin(), beyond.end());
    std::sort(observed.begin(), observed.end());
    std::sort(handled.begin(), handled.end());
    const double median = (beyond[trials / 2 - 1] + beyond[trials / 2]) / 2;
    std::fprintf(stderr, "x11 replacement latency beyond the 20 ms wait over %d trials: "
                 "median %.3f ms, max %.3f ms\n", trials, median, beyond.back());
    std::fprintf(stderr, "of which observing the key (hook report): median %.3f ms, max %.3f ms\n",
                 (observed[trials / 2 - 1] + observed[trials / 2]) / 2, observed.back());
    std::fprintf(stderr, "of which the handler beyond its wait (erase and type): median %.3f ms, max %.3f ms\n",
                 (handled[trials / 2 - 1] + handled[trials / 2]) / 2, handled.back());
    engine.stop();
    XCloseDisplay(d);
    return 0;
}
