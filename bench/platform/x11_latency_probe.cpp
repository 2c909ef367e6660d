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
#include "platform/x11/x11_keyboard_hook.h"
#include "test_env.h"

namespace {

void tap(Display* d, KeySym sym) {
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    XFlush(d);
}

std::int64_t now_ns() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Forwards to the X11 hook and notes when the handler starts erasing (the end of its wait) and
// when typing the replacement returns, so the figure splits into its parts.
class TimedHook : public platform::KeyboardHook {
public:
    explicit TimedHook(std::shared_ptr<platform::KeyboardHook> inner) : inner_(std::move(inner)) {}
    platform::HookHandle subscribe(platform::KeyHandler handler) override {
        return inner_->subscribe(std::move(handler));
    }
    void unsubscribe(platform::HookHandle handle) override { inner_->unsubscribe(handle); }
    void send(const std::string& key_name) override {
        std::int64_t expected = 0;
        first_send_ns.compare_exchange_strong(expected, now_ns());
        inner_->send(key_name);
    }
    void write(const std::string& text) override {
        inner_->write(text);
        written_ns = now_ns();
    }
    platform::HotkeyResult add_hotkey(const std::string& combination,
                                      std::function<void()> callback) override {
        return inner_->add_hotkey(combination, std::move(callback));
    }
    platform::EditResult begin_edit() override { return inner_->begin_edit(); }
    bool can_write(const std::string& text) override { return inner_->can_write(text); }
    platform::EditResult end_edit() override { return inner_->end_edit(); }
    std::atomic<std::int64_t> first_send_ns{0};
    std::atomic<std::int64_t> written_ns{0};

private:
    std::shared_ptr<platform::KeyboardHook> inner_;
};

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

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
    auto timed = std::make_shared<TimedHook>(hook);
    OrvaLumeEngine engine(timed);
    engine.start();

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
    std::vector<double> beyond, observed, overslept, typing, delivered;
    for (int i = 0; i < trials; ++i) {
        field.clear();
        tap(d, XK_apostrophe);
        if (!wait_for(field, QStringLiteral("'")))
            return 1;
        timed->first_send_ns = 0;
        timed->written_ns = 0;
        QElapsedTimer t;
        tap(d, XK_a);
        t.start();
        const auto sent = std::chrono::steady_clock::now().time_since_epoch().count();
        if (!wait_for(field, QStringLiteral("á")))
            return 1;
        const auto shown = now_ns();
        beyond.push_back(t.nsecsElapsed() / 1e6 - wait_ms);
        overslept.push_back((timed->first_send_ns - seen_ns) / 1e6 - wait_ms);
        typing.push_back((timed->written_ns - timed->first_send_ns) / 1e6);
        delivered.push_back((shown - timed->written_ns) / 1e6);
        observed.push_back((seen_ns - sent) / 1e6);
        tap(d, XK_Escape);
    }
    std::fprintf(stderr,
                 "x11 replacement latency beyond the 20 ms wait over %d trials: "
                 "median %.3f ms, max %.3f ms\n",
                 trials, median_of(beyond), max_of(beyond));
    const auto part = [](const char* what, const std::vector<double>& v) {
        std::fprintf(stderr, "of which %s: median %.3f ms, max %.3f ms\n", what, median_of(v),
                     max_of(v));
    };
    part("observing the key (hook report)", observed);
    part("the wait's overshoot and the edit's start (hook report to first erase, minus the wait)",
         overslept);
    part("erasing and typing (first erase to typing returned)", typing);
    part("the server and the field (typing returned to the field shown)", delivered);
    engine.stop();
    XCloseDisplay(d);
    return 0;
}
