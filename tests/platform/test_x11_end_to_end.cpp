// End to end under a real X server (run_under_xvfb.sh starts a private Xvfb with the US
// layout): a real Qt text field has the focus, the engine runs on the X11 backend, keys are
// typed with xdotool (XTEST) and the field is read back.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/engine.h"
#include "platform/keyboard_hook.h"
#include "platform/x11/x11_keyboard_hook.h"
#include "test_env.h"

namespace {

const QByteArray TEST_LANGUAGE = R"({
    "name": "Testlangue",
    "replacements": {
        "'a": "á",
        "'A": "Á",
        ";1": "é",
        "oe": "œ",
        "=e": "€",
        "=t": "déjà ✓ «ß»"
    }
})";

// The whole core keyboard mapping, to compare before and after.
std::vector<KeySym> keyboard_mapping(Display* d) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::vector<KeySym> out(syms, syms + static_cast<std::size_t>(hi - lo + 1) * per);
    XFree(syms);
    return out;
}

}  // namespace

class TestX11EndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void factory_picks_x11();
    void replaces_in_the_field_data();
    void replaces_in_the_field();
    void held_shift_is_put_back();
    void hotkey_is_grabbed();
    void many_replacements_in_a_row();
    void stop_restores_borrowed_keycodes();

private:
    // Runs xdotool with `args` while the event loop keeps running.
    void xdotool(const QStringList& args);
    void type_keys(const QStringList& keys) { xdotool(QStringList{"key", "--delay", "30"} + keys); }

    std::unique_ptr<TestEnv> env_;
    std::shared_ptr<platform::x11::X11KeyboardHook> hook_;
    std::unique_ptr<OrvaLumeEngine> engine_;
    std::unique_ptr<QLineEdit> field_;
    Display* display_ = nullptr;
    std::vector<KeySym> mapping_before_;
    std::atomic<int> hotkey_calls_{0};
    std::atomic<bool> hotkey_on_gui_thread_{false};
};

void TestX11EndToEnd::xdotool(const QStringList& args) {
    const QString failure = run_keeping_events(QStringLiteral("xdotool"), args);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestX11EndToEnd::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
    display_ = XOpenDisplay(nullptr);
    QVERIFY(display_);
    mapping_before_ = keyboard_mapping(display_);

    env_ = std::make_unique<TestEnv>(TestEnv::Options{true, false, false});
    env_->write_file(QStringLiteral("src/languages/testlangue.json"), TEST_LANGUAGE);
    env_->write_file(QStringLiteral("config.json"), R"({"language": "Testlangue"})");

    hook_ = std::make_shared<platform::x11::X11KeyboardHook>();
    engine_ = std::make_unique<OrvaLumeEngine>(hook_);
    QVERIFY(hook_->add_hotkey("ctrl+shift+e", [this] {
        hotkey_on_gui_thread_ = QThread::currentThread() == qApp->thread();
        ++hotkey_calls_;
    }));
    engine_->start();

    field_ = std::make_unique<QLineEdit>();
    field_->resize(600, 40);
    field_->show();
    QVERIFY(QTest::qWaitForWindowExposed(field_.get()));
    xdotool({"windowfocus", "--sync", QString::number(field_->winId())});
    QTRY_VERIFY(field_->hasFocus());
}

void TestX11EndToEnd::cleanupTestCase() {
    field_.reset();
    engine_.reset();
    hook_.reset();
    env_.reset();
    if (display_)
        XCloseDisplay(display_);
}

void TestX11EndToEnd::init() {
    // Escape ends whatever the buffer held; the field ignores it.
    type_keys({"Escape"});
    field_->clear();
}

void TestX11EndToEnd::factory_picks_x11() {
    auto hook = platform::create_keyboard_hook();
    QVERIFY(dynamic_cast<platform::x11::X11KeyboardHook*>(hook.get()) != nullptr);
}

void TestX11EndToEnd::replaces_in_the_field_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("apostrophe a") << QStringList{"apostrophe", "a"} << QStringLiteral("á");
    QTest::newRow("shifted shortcut") << QStringList{"apostrophe", "shift+a"} << QStringLiteral("Á");
    QTest::newRow("shift and caps lock between")
        << QStringList{"apostrophe", "Shift_L", "Caps_Lock", "a", "Caps_Lock"} << QStringLiteral("Á");
    // Caps Lock on while the replacement is typed: it must come out lowercase.
    QTest::newRow("typed under caps lock")
        << QStringList{"Caps_Lock", "semicolon", "1", "Caps_Lock"} << QStringLiteral("é");
    QTest::newRow("space resets")
        << QStringList{"apostrophe", "space", "a"} << QStringLiteral("' a");
    QTest::newRow("characters absent from the layout")
        << QStringList{"o", "e", "space", "equal", "e"} << QStringLiteral("œ €");
    QTest::newRow("longer replacement")
        << QStringList{"x", "equal", "t", "y"} << QStringLiteral("xdéjà ✓ «ß»y");
}

void TestX11EndToEnd::replaces_in_the_field() {
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    type_keys(keys);
    // Settled when a marker typed afterwards has arrived behind the replacement.
    type_keys({"period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected + QLatin1Char('.'), 5000);
}

void TestX11EndToEnd::held_shift_is_put_back() {
    // Shift still held while the handler erases and types: released for that, pressed again.
    type_keys({"apostrophe"});
    xdotool({"keydown", "Shift_L"});
    type_keys({"a"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("Á"), 5000);
    type_keys({"b"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("ÁB"), 5000);
    xdotool({"keyup", "Shift_L"});
    type_keys({"c"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("ÁBc"), 5000);
}

void TestX11EndToEnd::hotkey_is_grabbed() {
    const int before = hotkey_calls_;
    type_keys({"ctrl+shift+e"});
    QTRY_COMPARE_WITH_TIMEOUT(hotkey_calls_.load(), before + 1, 5000);
    QVERIFY(!hotkey_on_gui_thread_);
    // Neither Ctrl+E nor plain E call it; the marker proves the keys were handled.
    type_keys({"ctrl+e", "shift+e", "z"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("Ez"), 5000);
    QCOMPARE(hotkey_calls_.load(), before + 1);
}

void TestX11EndToEnd::many_replacements_in_a_row() {
    QStringList keys;
    QString expected;
    const struct {
        QStringList keys;
        QString text;
    } cycle[] = {{{"apostrophe", "a"}, QStringLiteral("á")},
                 {{"o", "e"}, QStringLiteral("œ")},
                 {{"equal", "e"}, QStringLiteral("€")},
                 {{"semicolon", "1"}, QStringLiteral("é")},
                 {{"apostrophe", "shift+a"}, QStringLiteral("Á")}};
    for (int i = 0; i < 50; ++i) {
        keys << cycle[i % 5].keys;
        expected += cycle[i % 5].text;
    }
    // One key every 60 ms: each replacement (20 ms wait, then typing) is done before the
    // next shortcut begins, as with a quick typist.
    xdotool(QStringList{"key", "--delay", "60"} + keys);
    type_keys({"period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected + QLatin1Char('.'), 10000);
}

void TestX11EndToEnd::stop_restores_borrowed_keycodes() {
    type_keys({"equal", "e", "o", "e"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("€œ"), 5000);
    const std::vector<int> borrowed = hook_->borrowed_keycodes();
    QVERIFY(!borrowed.empty());
    QVERIFY(keyboard_mapping(display_) != mapping_before_);

    engine_->stop();
    QVERIFY(hook_->borrowed_keycodes().empty());
    QVERIFY(keyboard_mapping(display_) == mapping_before_);

    // Stopped: shortcuts stay as typed.
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("€œ'a."), 5000);
    engine_->start();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestX11EndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_end_to_end.moc"
