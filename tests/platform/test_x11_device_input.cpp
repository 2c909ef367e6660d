// The X11 backend with keys from a keyboard device, as a user types them: the test starts an
// Xvfb and a nested Xephyr inside it (tests/common/nested_x_server.h), runs the engine and a Qt
// text field on the nested server, and types on the outer one, so that the keys reach the
// nested server as its keyboard's input, which a server grab does not hold back.
#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include "core/engine.h"
#include "nested_x_server.h"
#include "platform/x11/x11_keyboard_hook.h"
#include "replaced_text.h"
#include "test_env.h"

namespace {

NestedXServer* nested = nullptr;  // started in main(), before the application

const ShortcutTable& table() {
    static const ShortcutTable shortcuts = {
        {U"'a", U"á"}, {U"'e", U"é"}, {U"'i", U"í"}, {U"'o", U"ó"}, {U"'u", U"ú"}, {U"~n", U"ñ"},
        {U"oe", U"œ"}, {U"=e", U"€"}, {U"<<", U"«"}, {U">>", U"»"}, {U"''", U"“"}};
    return shortcuts;
}

QByteArray test_language() {
    nlohmann::ordered_json replacements = nlohmann::ordered_json::object();
    for (const auto& [shortcut, replacement] : table())
        replacements[QString::fromStdU32String(shortcut).toStdString()] =
            QString::fromStdU32String(replacement).toStdString();
    return QByteArray::fromStdString(
        nlohmann::ordered_json{{"name", "Testlangue"}, {"replacements", replacements}}.dump());
}

// Words as people type them: shortcuts in the middle and at the end of words, two in a row, a
// shortcut right before the next word, and "'ex": a key that comes while "'e" is replaced.
const QString WORDS = QStringLiteral(
    "l'ex y caf'e na'ive ni~no se~nor oe=e <<oui>> 'a'e'i cl'e d'ej'a 'o'u p'ere "
    "c'oeur m'eme ma~nana 'ex 'ey 'ez =e5 ca~non 'i'o tr'es l'a 'A'E x'ay");

// Gaps of a human typist: log-normal around 110 ms, each key held about 95 ms, so that the
// next key often goes down before the last one is up. Seeded: the same rhythm every run.
std::vector<NestedXServer::Key> human_rhythm(const QString& text) {
    std::mt19937 random(23);
    std::lognormal_distribution<double> gap(std::log(110.0), 0.45);
    std::lognormal_distribution<double> hold(std::log(95.0), 0.3);
    std::vector<NestedXServer::Key> keys = NestedXServer::keys_of(text, 0);
    for (auto& key : keys) {
        key.gap_ms = static_cast<int>(std::clamp(gap(random), 25.0, 600.0));
        key.hold_ms = static_cast<int>(std::clamp(hold(random), 40.0, 200.0));
    }
    return keys;
}

// The words of `got` that differ from those of `expected`, for the failure message.
QString wrong_words(const QString& got, const QString& expected) {
    const QStringList a = got.split(QLatin1Char(' ')), b = expected.split(QLatin1Char(' '));
    QStringList wrong;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            wrong << a.value(i) + QStringLiteral(" (expected ") + b.value(i) + QLatin1Char(')');
    return wrong.join(QStringLiteral(", "));
}

// Another client that holds the keyboard (as a screen locker does) and keeps what it gets.
class KeyboardHolder {
public:
    KeyboardHolder() {
        display_ = XOpenDisplay(nullptr);
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask);
        XMapWindow(display_, window_);
        XSync(display_, False);
        for (int i = 0; i < 100 && !grabbed_; ++i) {
            grabbed_ = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime) == GrabSuccess;
            if (!grabbed_)
                QTest::qWait(20);
        }
    }
    ~KeyboardHolder() {
        XUngrabKeyboard(display_, CurrentTime);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool grabbed() const { return grabbed_; }
    // The keysyms of the key presses it got (modifiers left out).
    QStringList keys() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != KeyPress)
                continue;
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            if (!IsModifierKey(sym))
                keys_ << QString::fromLatin1(XKeysymToString(sym));
        }
        return keys_;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    bool grabbed_ = false;
    QStringList keys_;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<NestedXServer::Key>)

class TestX11DeviceInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void every_word_exact_data();
    void every_word_exact();
    void keyboard_held_by_another_program();
    void held_key_repeats_on_data();
    void held_key_repeats_on();

private:
    // Waits until the field shows `expected` and still does a moment later.
    void settle_on(const QString& expected, int timeout_ms = 5000) {
        QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected, timeout_ms);
        QTest::qWait(150);
        QCOMPARE(field_->text(), expected);
    }

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<OrvaLumeEngine> engine_;
    std::unique_ptr<QLineEdit> field_;
};

void TestX11DeviceInput::initTestCase() {
    QVERIFY2(nested && nested->ok(), nested ? qPrintable(nested->error()) : "no server");
    env_ = std::make_unique<TestEnv>(TestEnv::Options{true, false, false});
    env_->write_file(QStringLiteral("src/languages/testlangue.json"), test_language());
    env_->write_file(QStringLiteral("config.json"), R"({"language": "Testlangue"})");
    engine_ = std::make_unique<OrvaLumeEngine>(std::make_shared<platform::x11::X11KeyboardHook>());
    engine_->start();
    field_ = std::make_unique<QLineEdit>();
    field_->resize(900, 40);
    field_->show();
    QVERIFY(QTest::qWaitForWindowExposed(field_.get()));
    const QString failure = run_keeping_events(
        QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                    QString::number(field_->winId())});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY(field_->hasFocus());
}

void TestX11DeviceInput::cleanupTestCase() {
    field_.reset();
    engine_.reset();
    env_.reset();
}

void TestX11DeviceInput::init() {
    // Escape ends whatever the buffer held; the field ignores it.
    nested->press(QStringLiteral("Escape"), true);
    nested->press(QStringLiteral("Escape"), false);
    QTest::qWait(50);
    field_->clear();
}

void TestX11DeviceInput::every_word_exact_data() {
    QTest::addColumn<std::vector<NestedXServer::Key>>("keys");
    for (int gap : {60, 21, 12})
        QTest::addRow("%d ms between keys", gap) << NestedXServer::keys_of(WORDS, gap);
    QTest::newRow("human rhythm, keys rolled over") << human_rhythm(WORDS);
}

void TestX11DeviceInput::every_word_exact() {
    // Keys that come while a replacement is typed reach the field behind it, in order.
    QFETCH(std::vector<NestedXServer::Key>, keys);
    nested->type(keys);
    const QString expected = replaced_text(WORDS, table());
    const bool exact = QTest::qWaitFor([&] { return field_->text() == expected; }, 5000);
    QVERIFY2(exact, qPrintable(wrong_words(field_->text(), expected)));
    QTest::qWait(150);
    QCOMPARE(field_->text(), expected);
}

void TestX11DeviceInput::keyboard_held_by_another_program() {
    // A screen locker holds the keyboard: the password reaches it as typed.
    const QString password = QStringLiteral("p'assw~nrd'e");
    {
        KeyboardHolder holder;
        QVERIFY(holder.grabbed());
        nested->type(NestedXServer::keys_of(password, 30));
        QTest::qWait(300);
        QStringList typed;
        for (const auto& key : NestedXServer::keys_of(password, 0))
            typed << key.keysym;
        QCOMPARE(holder.keys(), typed);
        QCOMPARE(field_->text(), QString());
    }
    // Once it lets go, replacements are made again.
    nested->type(NestedXServer::keys_of(QStringLiteral("x'a"), 30));
    settle_on(QStringLiteral("xá"));
}

void TestX11DeviceInput::held_key_repeats_on_data() {
    QTest::addColumn<QString>("before");  // typed first
    QTest::addColumn<QString>("held");    // the key then held down
    // Holding the apostrophe: each pair becomes "“", and the key goes on repeating.
    QTest::newRow("apostrophe held") << QString() << QStringLiteral("apostrophe");
    // A Backspace held right after a replacement undoes it, then goes on erasing.
    QTest::newRow("backspace held after a replacement")
        << QStringLiteral("xyz 'a") << QStringLiteral("BackSpace");
}

void TestX11DeviceInput::held_key_repeats_on() {
    QFETCH(QString, before);
    QFETCH(QString, held);
    QVERIFY(nested->run_inner(QStringLiteral("xset"), {"r", "rate", "250", "30"}).isEmpty());
    if (!before.isEmpty()) {
        nested->type(NestedXServer::keys_of(before, 40));
        settle_on(replaced_text(before, table()));
    }
    nested->press(held, true);
    QTest::qWait(2000);
    nested->press(held, false);
    QTest::qWait(300);
    QVERIFY(nested->run_inner(QStringLiteral("xset"), {"r", "off"}).isEmpty());
    const QString text = field_->text();
    if (held == QLatin1String("apostrophe")) {
        // 2 s held: the repeat starts after 250 ms, 30 a second; one "“" alone is the fault.
        QVERIFY2(text.count(QStringLiteral("“")) >= 2, qPrintable(text));
        QVERIFY2(QString(text).remove(QStringLiteral("“")).remove(QLatin1Char('\'')).isEmpty(),
                 qPrintable(text));
    } else {
        // Undone ("xyz 'a"), then erased on: nothing of the line left.
        QVERIFY2(text.isEmpty(), qPrintable(text));
    }
}

int main(int argc, char** argv) {
    NestedXServer server;
    nested = &server;
    if (server.ok())
        qputenv("DISPLAY", server.inner_display().toLatin1());
    else
        qunsetenv("DISPLAY");  // initTestCase reports why
    qputenv("QT_QPA_PLATFORM", server.ok() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestX11DeviceInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_device_input.moc"
