// End to end under a real X server (run_under_xvfb.sh starts a private Xvfb with the US
// layout): a real Qt text field has the focus, the engine runs on the X11 backend, keys are
// typed with xdotool (XTEST) and the field is read back.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "../core/stdout_capture.h"
#include "core/engine.h"
#include "core/port/keyboard_hook.h"
#include "platform/x11/x11_keyboard_hook.h"
#include "test_env.h"

namespace {

// More characters than any server has spare key codes for (at most 248).
std::string wide_replacement() {
    QString text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c)
        text += QChar(c);
    return text.toStdString();
}

QByteArray test_language() {
    nlohmann::ordered_json replacements = nlohmann::ordered_json::object();
    for (const auto& [shortcut, replacement] :
         std::initializer_list<std::pair<const char*, std::string>>{{"'a", "á"},
                                                                    {"'A", "Á"},
                                                                    {";1", "é"},
                                                                    {"oe", "œ"},
                                                                    {"=e", "€"},
                                                                    {"=t", "déjà ✓ «ß»"},
                                                                    {"-?", "¿"},
                                                                    {"'e", "é"},
                                                                    {"'o", "[ó]"},
                                                                    {"=z", wide_replacement()},
                                                                    {"tp", "«àéèç»"}})
        replacements[shortcut] = replacement;
    const nlohmann::ordered_json language = {{"name", "Testlangue"},
                                             {"replacements", replacements}};
    return QByteArray::fromStdString(language.dump());
}

// The whole core keyboard mapping, to compare before and after.
std::vector<KeySym> keyboard_mapping(Display* d) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::vector<KeySym> out(syms, syms + static_cast<std::size_t>(hi - lo + 1) * per);
    XFree(syms);
    return out;
}

// The core keyboard mapping as `xmodmap -pke` prints it.
QString xmodmap_keys() {
    QProcess xmodmap;
    xmodmap.start(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
    xmodmap.waitForFinished(10000);
    return QString::fromLocal8Bit(xmodmap.readAllStandardOutput());
}

// Whether another client's round trip completes within `timeout_ms` (a held server holds it).
// Nothing of this process's own talks to the server meanwhile (no event loop).
bool round_trip_completes(int timeout_ms) {
    const auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        if (Display* d = XOpenDisplay(nullptr)) {
            XSync(d, False);
            XCloseDisplay(d);
        }
        *done = true;
    }).detach();  // a frozen desktop keeps it waiting
    for (int waited = 0; waited < timeout_ms && !*done; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return *done;
}

// The state letter of a process ('T': stopped), from /proc.
char process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const auto end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : '?';
}

// The list of excluded applications for the length of a test.
class ExcludedList {
public:
    ExcludedList(OrvaLumeEngine& engine, std::initializer_list<std::string> names)
        : engine_(engine), before_(engine.config->get("excluded_apps")) {
        engine_.config->set("excluded_apps", nlohmann::ordered_json(names));
    }
    ~ExcludedList() { engine_.config->set("excluded_apps", before_); }

private:
    OrvaLumeEngine& engine_;
    nlohmann::ordered_json before_;
};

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
    void own_extra_and_switched_off_shortcuts();
    void held_shift_is_put_back();
    void hotkey_is_grabbed();
    void many_replacements_in_a_row();
    void fast_typing_data();
    void fast_typing();
    void shift_released_during_the_replacement_data();
    void shift_released_during_the_replacement();
    void chords_are_no_characters_data();
    void chords_are_no_characters();
    void dead_keys_data();
    void dead_keys();
    void a_click_between_the_keys();
    void another_window_between_the_keys();
    void replacement_that_cannot_be_typed();
    void stop_restores_borrowed_keycodes();
    void backspace_undoes_in_the_field_data();
    void backspace_undoes_in_the_field();
    void excluded_window_by_input_focus();
    void excluded_window_by_active_window();
    void previous_application_is_another_process();
    void every_layout_group_data();
    void every_layout_group();
    void borrowed_keycodes_outlive_no_crash();
    void record_stream_ended_behind_the_back();
    void stopped_inside_an_edit();

private:
    // Gives `window` the WM_CLASS (`cls` as class and instance), or none when `cls` is empty.
    void set_class(QWidget& window, const QByteArray& cls);
    // Sets _NET_ACTIVE_WINDOW on the root window, as a window manager does; 0 names none, and
    // a negative value removes the property.
    void set_active_window(long window);
    // Gives `window` the keyboard focus and waits until `field` has it.
    void focus(QWidget& window, QWidget& field);
    // A shown top-level field of the class `cls` (none when empty); null when it never shows.
    std::unique_ptr<QLineEdit> other_window(const QByteArray& cls);
    // Starts this test program in one of its helper roles (main()); it prints a line when ready.
    std::unique_ptr<QProcess> helper(const char* role);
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
    env_->write_file(QStringLiteral("src/languages/testlangue.json"), test_language());
    env_->write_file(QStringLiteral("config.json"), R"({"language": "Testlangue"})");

    hook_ = std::make_shared<platform::x11::X11KeyboardHook>();
    engine_ = std::make_unique<OrvaLumeEngine>(hook_);
    QVERIFY(engine_->add_hotkey("ctrl+shift+e", [this] {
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
    // Its record thread carries its name (as `top -H` and a debugger show it).
    QTRY_VERIFY2(thread_names().count(QStringLiteral("orva-x11-record")) == 2,
                 qPrintable(thread_names().join(", ")));
}

void TestX11EndToEnd::replaces_in_the_field_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("apostrophe a") << QStringList{"apostrophe", "a"} << QStringLiteral("á");
    QTest::newRow("shifted shortcut")
        << QStringList{"apostrophe", "shift+a"} << QStringLiteral("Á");
    QTest::newRow("shift and caps lock between")
        << QStringList{"apostrophe", "Shift_L", "Caps_Lock", "a", "Caps_Lock"}
        << QStringLiteral("Á");
    // The right-hand modifiers are modifiers as their left twins (the US layout's right Alt
    // is Alt, not AltGr).
    QTest::newRow("right alt and right super between")
        << QStringList{"apostrophe", "Alt_R", "Super_R", "a"} << QStringLiteral("á");
    // Caps Lock on while the replacement is typed: it must come out lowercase.
    QTest::newRow("typed under caps lock")
        << QStringList{"Caps_Lock", "semicolon", "1", "Caps_Lock"} << QStringLiteral("é");
    QTest::newRow("space resets") << QStringList{"apostrophe", "space", "a"}
                                  << QStringLiteral("' a");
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

// The user's own shortcut and one of an extra language (a file of the user's languages
// folder) replaced in the field; a built-in one switched off left as typed, the others of its
// table still replaced.
void TestX11EndToEnd::own_extra_and_switched_off_shortcuts() {
    ConfigManager& config = *engine_->config;
    env_->write_file(QStringLiteral("languages/perso.json"),
                     R"({"name": "Perso", "replacements": {"^s": "ß"}})");
    QVERIFY(engine_->language_manager->rescan_personal());
    QVERIFY(config.set(settings::CUSTOM_SHORTCUTS, settings::TextPairs{{"=x", "×"}}));
    QVERIFY(config.set(settings::EXTRA_LANGUAGES, {"Perso"}));
    QVERIFY(config.set(settings::DISABLED_SHORTCUTS, {"oe"}));
    type_keys({"equal", "x", "space", "asciicircum", "s", "space", "o", "e", "space", "equal", "e",
               "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("× ß oe €."), 5000);
    QVERIFY(config.set(settings::CUSTOM_SHORTCUTS, settings::TextPairs{}));
    QVERIFY(config.set(settings::EXTRA_LANGUAGES, {}));
    QVERIFY(config.set(settings::DISABLED_SHORTCUTS, {}));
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

void TestX11EndToEnd::fast_typing_data() {
    QTest::addColumn<int>("delay");
    for (int delay : {0, 2, 5, 10, 15, 25})
        QTest::addRow("%d ms between keys", delay) << delay;
}

void TestX11EndToEnd::fast_typing() {
    // Keys typed during a replacement's wait reach the field before its Backspaces: the text
    // must still end as if each shortcut had been replaced the moment it was completed.
    QFETCH(int, delay);
    xdotool({"type", "--delay", QString::number(delay), "x'ayz 'A'a oe=eb ;1;1;1 -?c 'a.'e."});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("xáyz Áá œ€b ééé ¿c á.é."), 5000);
}

void TestX11EndToEnd::shift_released_during_the_replacement_data() {
    QTest::addColumn<int>("release_after_ms");
    QTest::newRow("typed with xdotool type") << -1;
    for (int ms : {0, 5, 10, 15, 20, 25, 30})
        QTest::addRow("Shift released %d ms after the shortcut", ms) << ms;
}

void TestX11EndToEnd::shift_released_during_the_replacement() {
    // "-?" ends with a shifted key; the user lets Shift go while the replacement is under
    // way. What follows must not come out in capitals.
    QFETCH(int, release_after_ms);
    if (release_after_ms < 0) {
        // Typed as a person would, Shift let go at once after "?".
        for (int trial = 0; trial < 12; ++trial) {
            field_->clear();
            xdotool({"type", "--delay", "80", "y -? y con"});
            QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("y ¿ y con"), 5000);
            QTest::qWait(100);
            QCOMPARE(field_->text(), QStringLiteral("y ¿ y con"));
            type_keys({"Escape"});
        }
        return;
    }
    const QString pause = QString::number(release_after_ms / 1000.0, 'f', 3);
    for (int trial = 0; trial < 4; ++trial) {
        field_->clear();
        xdotool({"key", "minus", "keydown", "Shift_L", "key", "slash", "sleep", pause, "keyup",
                 "Shift_L", "sleep", "0.06", "key", "y", "space", "c"});
        QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("¿y c"), 5000);
        type_keys({"Escape"});
    }
}

void TestX11EndToEnd::chords_are_no_characters_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    // A key held with Ctrl, Alt or the Windows key completes no shortcut (whatever the
    // application makes of it: Qt's fields take Alt+letter as the letter).
    QTest::newRow("alt") << QStringList{"apostrophe", "alt+a"} << QStringLiteral("'a");
    QTest::newRow("windows") << QStringList{"apostrophe", "super+a"} << QStringLiteral("'a");
    QTest::newRow("ctrl") << QStringList{"apostrophe", "ctrl+e", "e"} << QStringLiteral("'e");
    QTest::newRow("ctrl+shift") << QStringList{"apostrophe", "ctrl+shift+a", "b"}
                                << QStringLiteral("'b");
}

void TestX11EndToEnd::chords_are_no_characters() {
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    type_keys(keys + QStringList{"period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected + QLatin1Char('.'), 5000);
}

void TestX11EndToEnd::dead_keys_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    // US international: the apostrophe key is a dead acute. A dead key followed by Space gives
    // the apostrophe itself; by Escape, nothing; by a letter, the accented letter.
    QTest::newRow("dead acute, space: an apostrophe")
        << QStringList{"dead_acute", "space", "e"} << QStringLiteral("é");
    QTest::newRow("dead acute cancelled by Escape")
        << QStringList{"x", "dead_acute", "Escape", "e"} << QStringLiteral("xe");
    // After a change of layout, characters borrowed before are mapped again.
    QTest::newRow("a character of the old layout's pool")
        << QStringList{"x", "semicolon", "1"} << QStringLiteral("xé");
    // The accented letter is composed from the apostrophe and the letter: "'o" matches, and
    // the one character "ó" is erased for it.
    QTest::newRow("dead acute then a letter")
        << QStringList{"x", "dead_acute", "o"} << QStringLiteral("x[ó]");
}

void TestX11EndToEnd::dead_keys() {
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    xdotool({"exec", "--sync", "setxkbmap", "-layout", "us", "-variant", "intl"});
    type_keys(keys + QStringList{"period"});
    const bool shown =
        QTest::qWaitFor([&] { return field_->text() == expected + QLatin1Char('.'); }, 5000);
    const QString text = field_->text();
    xdotool({"exec", "--sync", "setxkbmap", "-layout", "us"});
    QTest::qWait(200);  // the keymap back before the next test
    QVERIFY2(shown, qPrintable(text));
}

void TestX11EndToEnd::a_click_between_the_keys() {
    // An apostrophe in one field, a click into another, then "a": two places, no shortcut.
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    first->setGeometry(10, 10, 300, 30);
    second->setGeometry(10, 60, 300, 30);
    window.resize(320, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    xdotool({"windowfocus", "--sync", QString::number(window.winId())});
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    type_keys({"x", "apostrophe"});
    const QPoint centre = second->mapToGlobal(second->rect().center());
    xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
             "click", "1"});
    QTRY_VERIFY(second->hasFocus());
    type_keys({"a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(second->text(), QStringLiteral("a."), 5000);
    QCOMPARE(first->text(), QStringLiteral("x'"));
    xdotool({"windowfocus", "--sync", QString::number(field_->winId())});
    QTRY_VERIFY(field_->hasFocus());
}

void TestX11EndToEnd::another_window_between_the_keys() {
    QLineEdit other;
    other.resize(300, 30);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    type_keys({"x", "apostrophe"});
    other.setFocus();  // its focus widget once it is the active window
    xdotool({"windowfocus", "--sync", QString::number(other.winId())});
    QTRY_VERIFY(other.hasFocus());
    type_keys({"a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(other.text(), QStringLiteral("a."), 5000);
    QCOMPARE(field_->text(), QStringLiteral("x'"));
    xdotool({"windowfocus", "--sync", QString::number(field_->winId())});
    QTRY_VERIFY(field_->hasFocus());
}

void TestX11EndToEnd::replacement_that_cannot_be_typed() {
    // More characters than spare key codes: nothing is erased, the shortcut stays as typed.
    type_keys({"x", "equal", "z", "y", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("x=zy."), 5000);
    QTest::qWait(300);
    QCOMPARE(field_->text(), QStringLiteral("x=zy."));
    // And the next replacement is whole.
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("x=zy.á."), 5000);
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

void TestX11EndToEnd::set_class(QWidget& window, const QByteArray& cls) {
    const auto id = static_cast<Window>(window.winId());
    if (cls.isEmpty()) {
        XDeleteProperty(display_, id, XA_WM_CLASS);
    } else {
        QByteArray name = cls, klass = cls;
        XClassHint hint{name.data(), klass.data()};
        XSetClassHint(display_, id, &hint);
    }
    XSync(display_, False);
}

void TestX11EndToEnd::set_active_window(long window) {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    if (window < 0) {
        XDeleteProperty(display_, DefaultRootWindow(display_), active);
    } else {
        const auto value = static_cast<Window>(window);
        XChangeProperty(display_, DefaultRootWindow(display_), active, XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XSync(display_, False);
}

void TestX11EndToEnd::focus(QWidget& window, QWidget& field) {
    field.setFocus();  // its focus widget once it is the active window
    xdotool({"windowfocus", "--sync", QString::number(window.winId())});
    QTRY_VERIFY(field.hasFocus());
}

void TestX11EndToEnd::backspace_undoes_in_the_field_data() {
    QTest::addColumn<QStringList>("shortcut");
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QStringList>("then");  // after the replacement is seen in the field
    QTest::addColumn<QString>("expected");
    QTest::newRow("one code point") << QStringList{"x", "apostrophe", "a"} << QStringLiteral("xá")
                                    << QStringList{"BackSpace"} << QStringLiteral("x'a");
    QTest::newRow("shifted, as typed")
        << QStringList{"apostrophe", "shift+a"} << QStringLiteral("Á") << QStringList{"BackSpace"}
        << QStringLiteral("'A");
    QTest::newRow("several code points, some beyond the layout")
        << QStringList{"equal", "t"} << QStringLiteral("déjà ✓ «ß»") << QStringList{"BackSpace"}
        << QStringLiteral("=t");
    QTest::newRow("another key first: the Backspace is only a Backspace")
        << QStringList{"apostrophe", "a"} << QStringLiteral("á") << QStringList{"b", "BackSpace"}
        << QStringLiteral("á");
    QTest::newRow("the shortcut put back does not fire again")
        << QStringList{"apostrophe", "a"} << QStringLiteral("á") << QStringList{"BackSpace", "a"}
        << QStringLiteral("'aa");
}

void TestX11EndToEnd::backspace_undoes_in_the_field() {
    QFETCH(QStringList, shortcut);
    QFETCH(QString, replaced);
    QFETCH(QStringList, then);
    QFETCH(QString, expected);
    type_keys(shortcut);
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), replaced, 5000);
    type_keys(then);
    type_keys({"period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected + QLatin1Char('.'), 5000);
    QTest::qWait(100);
    QCOMPARE(field_->text(), expected + QLatin1Char('.'));
}

std::unique_ptr<QLineEdit> TestX11EndToEnd::other_window(const QByteArray& cls) {
    auto window = std::make_unique<QLineEdit>();
    window->resize(300, 30);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    set_class(*window, cls);
    return window;
}

void TestX11EndToEnd::excluded_window_by_input_focus() {
    // No window manager: the X input focus tells the application. Two windows of two classes.
    const ExcludedList excluded(*engine_, {"Remote-Test"});
    const auto remote_window = other_window("remote-test");  // another letter case than the list's
    QVERIFY(remote_window);
    QLineEdit& remote = *remote_window;
    set_class(*field_, "Editor-Test");

    focus(remote, remote);
    QCOMPARE(QString::fromStdString(hook_->focused_application()), QStringLiteral("remote-test"));
    type_keys({"apostrophe", "a", "space", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(remote.text(), QStringLiteral("'a ."), 5000);
    // An undo needs a replacement first: here a Backspace is the user's own.
    type_keys({"BackSpace", "BackSpace"});
    QTRY_COMPARE_WITH_TIMEOUT(remote.text(), QStringLiteral("'a"), 5000);

    focus(*field_, *field_);
    QCOMPARE(QString::fromStdString(hook_->focused_application()), QStringLiteral("Editor-Test"));
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("á."), 5000);

    // A window without a class is on no list.
    const auto nameless = other_window({});
    QVERIFY(nameless);
    focus(*nameless, *nameless);
    QCOMPARE(QString::fromStdString(hook_->focused_application()), QString());
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(nameless->text(), QStringLiteral("á."), 5000);

    focus(*field_, *field_);
}

void TestX11EndToEnd::excluded_window_by_active_window() {
    // A window manager names the active window on the root: that one counts, not the input
    // focus (which a manager may keep on a frame of its own).
    const ExcludedList excluded(*engine_, {"Remote-Test"});
    const auto remote_window = other_window("Remote-Test");
    QVERIFY(remote_window);
    QLineEdit& remote = *remote_window;
    set_class(*field_, "Editor-Test");
    focus(*field_, *field_);

    set_active_window(static_cast<long>(remote.winId()));
    QCOMPARE(QString::fromStdString(hook_->focused_application()), QStringLiteral("Remote-Test"));
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("'a."), 5000);

    set_active_window(static_cast<long>(field_->winId()));
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("'a.á."), 5000);

    // A manager that names no window: the input focus again.
    set_active_window(0);
    focus(remote, remote);
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(remote.text(), QStringLiteral("'a."), 5000);

    set_active_window(-1);
    focus(*field_, *field_);
}

void TestX11EndToEnd::previous_application_is_another_process() {
    // A window of another program had the focus, then this program's own windows: the one
    // before them is named.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVALUME_X11_E2E_WINDOW"), QStringLiteral("Other-Program"));
    other.setProcessEnvironment(environment);
    other.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 10000);
    const QString window = QString::fromLatin1(other.readLine()).trimmed();
    QVERIFY(!window.isEmpty());

    xdotool({"windowfocus", "--sync", window});
    QLineEdit own;
    own.resize(300, 30);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    focus(own, own);
    focus(*field_, *field_);
    QTRY_COMPARE(QString::fromStdString(hook_->previous_application()),
                 QStringLiteral("Other-Program"));

    other.closeWriteChannel();  // it ends when its standard input does
    QVERIFY(other.waitForFinished(10000));
}

std::unique_ptr<QProcess> TestX11EndToEnd::helper(const char* role) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVALUME_X11_E2E_ROLE"), QString::fromLatin1(role));
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(), {});
    if (!process->waitForStarted() ||
        !QTest::qWaitFor([&] { return process->canReadLine(); }, 10000))
        return nullptr;
    process->readLine();
    return process;
}

void TestX11EndToEnd::every_layout_group_data() {
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group");
    // The replacement's characters are typed with the keys of the group in effect where it
    // has them (French: à, é, è, ç unshifted; Spanish: ç), through borrowed key codes
    // elsewhere.
    QTest::newRow("third group") << QStringLiteral("us,de,fr") << 2;
    QTest::newRow("fourth group") << QStringLiteral("us,de,fr,es") << 3;
}

void TestX11EndToEnd::every_layout_group() {
    QFETCH(QString, layouts);
    QFETCH(int, group);
    xdotool({"exec", "--sync", "setxkbmap", "-layout", layouts});
    XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(display_, False);
    QTest::qWait(200);  // the new keymap read
    // x, t, p and o are the same keys in all four layouts.
    type_keys({"x", "t", "p", "o"});
    const bool shown =
        QTest::qWaitFor([&] { return field_->text() == QStringLiteral("x«àéèç»o"); }, 5000);
    const QString text = field_->text();
    XkbLockGroup(display_, XkbUseCoreKbd, 0);
    xdotool({"exec", "--sync", "setxkbmap", "-layout", "us"});
    QTest::qWait(200);
    QVERIFY2(shown, qPrintable(text));
}

void TestX11EndToEnd::borrowed_keycodes_outlive_no_crash() {
    // A program that borrowed key codes is killed at once (SIGKILL, a crash): the next start
    // gives them back, and its orderly end leaves the mapping as the server had it.
    hook_->restore_keycodes();
    const QString before = xmodmap_keys();
    {
        const auto killed = helper("typist");
        QVERIFY(killed);
        killed->kill();
        QVERIFY(killed->waitForFinished(5000));
    }
    QVERIFY(xmodmap_keys() != before);
    { platform::x11::X11KeyboardHook next; }
    QCOMPARE(xmodmap_keys(), before);
}

void TestX11EndToEnd::record_stream_ended_behind_the_back() {
    // Another client ends the connection that reports the keys: it is opened again at once,
    // the user is told, and replacements go on.
    StdoutCapture out;
    XKillClient(display_, hook_->record_client());
    XSync(display_, False);
    QTRY_VERIFY_WITH_TIMEOUT(
        out.so_far().contains("[Avertissement] Le hook clavier s'était arrêté : il a été "
                              "réinstallé."),
        2000);
    type_keys({"apostrophe", "a", "period"});
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("á."), 5000);
}

void TestX11EndToEnd::stopped_inside_an_edit() {
    // A program stopped while its edit holds the server, with every process of its job (as
    // Ctrl+Z in its terminal does; SIGSTOP, a debugger): the other clients go on, and the
    // program still types once it runs again.
    focus(*field_, *field_);
    const auto stopped = helper("stopped in an edit");
    QVERIFY(stopped);
    QTRY_COMPARE_WITH_TIMEOUT(process_state(stopped->processId()), 'T', 5000);
    const bool completed = round_trip_completes(3000);
    if (!completed)  // the server free again for the rest of the suite, nothing left stopped
        ::kill(-static_cast<pid_t>(stopped->processId()), SIGKILL);
    QVERIFY2(completed, "the desktop stays frozen while the program is stopped");
    ::kill(-static_cast<pid_t>(stopped->processId()), SIGCONT);
    QVERIFY(stopped->waitForFinished(5000));
    QCOMPARE(stopped->exitCode(), 0);
    // Its next edit, on a connection of its own again, typed "q" into the field.
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), QStringLiteral("q"), 5000);
}

// The other program of previous_application_is_another_process: one window of the class it is
// given, its id on standard output; it ends when its standard input ends.
static int run_other_window(int argc, char** argv, const QByteArray& cls) {
    QApplication app(argc, argv);
    QLineEdit window;
    window.resize(200, 30);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    Display* display = XOpenDisplay(nullptr);
    QByteArray name = cls, klass = cls;
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(display, static_cast<Window>(window.winId()), &hint);
    XSync(display, False);
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    std::thread([] {
        char buffer[64];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    const int code = app.exec();
    XCloseDisplay(display);
    return code;
}

// The helper roles of the tests above, each a process of its own that prints one line when
// ready.
static int run_role(const QByteArray& role) {
    if (role == "stopped in an edit")
        ::setpgid(0, 0);
    platform::x11::X11KeyboardHook hook;
    if (role == "typist") {
        // Characters the layout lacks, then killed by the test: its borrowed key codes stay.
        hook.write("€œ«»ß✓");
        std::printf("typed\n");
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (role == "stopped in an edit") {
        if (!hook.begin_edit().ok())
            return 2;
        std::printf("editing\n");
        std::fflush(stdout);
        // The server held, the job stopped whole (the helper leads a process group of its
        // own, made before the hook started its watchdog): the watchdog ends the connection.
        ::kill(0, SIGSTOP);
        const bool ended_by_the_watchdog =
            hook.end_edit().status == platform::EditStatus::interrupted;
        if (!ended_by_the_watchdog || !hook.begin_edit().ok())
            return 3;
        hook.write("q");
        hook.end_edit();
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (const QByteArray role = qgetenv("ORVALUME_X11_E2E_ROLE"); !role.isEmpty())
        return run_role(role);
    const QByteArray other_window = qgetenv("ORVALUME_X11_E2E_WINDOW");
    if (!other_window.isEmpty())
        return run_other_window(argc, argv, other_window);
    QApplication app(argc, argv);
    TestX11EndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_end_to_end.moc"
