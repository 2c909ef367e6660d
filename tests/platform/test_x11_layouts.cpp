// Every shortcut of the French and German tables typed on the French (AZERTY) and German
// (QWERTZ) layouts with the keys a person presses there, dead keys included, into a real Qt
// text field under a private Xvfb (run_under_xvfb.sh); the field is read back.
//
// On "fr", "^" is a dead key (dead_circumflex, right of P); on "de", "^" is a dead key left of
// 1, so "^" then "s" shows "ŝ" in the application and "^s" must still give "ß". On "fr(latin9)"
// (Debian's French variant with more dead keys) "~" and "`" are dead too (AltGr with the key
// right of P, AltGr+è): "~" then "o" shows "õ", and "~oe" must still give "œ".
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core/engine.h"
#include "platform/x11/x11_keyboard_hook.h"
#include "test_env.h"

namespace {

// The keys that type each character of the shortcuts other than letters, by their XKB names
// ("AE04": the fourth key of the digits row), a modifier held with "+". A letter is typed with
// the key whose first level it is, Shift held for a capital.
const std::map<QString, std::map<QChar, QString>>& keys_of_layout() {
    static const std::map<QString, std::map<QChar, QString>> keys = {
        {QStringLiteral("fr"),
         {{u'\'', "AE04"},
          {u'`', "RALT+AE07"},  // AltGr+è
          {u'^', "AD11"},       // dead_circumflex
          {u'"', "AE03"},
          {u',', "AB07"},
          {u'~', "RALT+AE02"},  // AltGr+é
          {u'<', "LSGT"},
          {u'>', "LFSH+LSGT"},
          {u'.', "LFSH+AB08"}}},
        {QStringLiteral("fr(latin9)"),
         {{u'`', "RALT+AE07"},  // dead_grave
          {u'~', "RALT+AD11"},  // dead_tilde
          {u'.', "LFSH+AB08"}}},
        {QStringLiteral("de"),
         {{u'"', "LFSH+AE02"},
          {u'^', "TLDE"},  // dead_circumflex
          {u',', "AB08"},
          {u'\'', "LFSH+BKSL"},
          {u'<', "LSGT"},
          {u'>', "LFSH+LSGT"},
          {u'.', "AB09"}}},
    };
    return keys;
}

// The key codes of the keys named above, as the evdev rules number them (Xvfb's).
const std::map<QString, int>& key_codes() {
    static const std::map<QString, int> codes = {
        {"ESC", 9},   {"AE02", 11}, {"AE03", 12}, {"AE04", 13}, {"AE07", 16},
        {"AD11", 34}, {"TLDE", 49}, {"LFSH", 50}, {"BKSL", 51}, {"AB07", 58},
        {"AB08", 59}, {"AB09", 60}, {"SPCE", 65}, {"LSGT", 94}, {"RALT", 108},
    };
    return codes;
}

// The key presses of `text` on `layout`; empty when a character has no key there.
QStringList keys_for(const QString& layout, const QString& text) {
    QStringList keys;
    const auto& map = keys_of_layout().at(layout);
    for (const QChar c : text) {
        if (c.isLetter() && c.unicode() < 0x80)
            keys << (c.isUpper() ? QStringLiteral("LFSH+") + c.toLower() : QString(c));
        else if (const auto found = map.find(c); found != map.end())
            keys << found->second;
        else
            return {};
    }
    return keys;
}

nlohmann::ordered_json replacements_of(const QString& file) {
    QFile language(TestEnv::source_dir() + QStringLiteral("/src/languages/") + file);
    if (!language.open(QIODevice::ReadOnly))
        return {};
    return nlohmann::ordered_json::parse(language.readAll().toStdString())["replacements"];
}

}  // namespace

class TestX11Layouts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortcut_typed_on_its_layout_data();
    void shortcut_typed_on_its_layout();

private:
    void xdotool(const QStringList& args);
    // Presses and releases each key as a person would (XTEST), the event loop running.
    void press(const QStringList& keys);

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<OrvaLumeEngine> engine_;
    std::unique_ptr<QLineEdit> field_;
    Display* display_ = nullptr;
    QString layout_ = QStringLiteral("us");
};

void TestX11Layouts::xdotool(const QStringList& args) {
    const QString failure = run_keeping_events(QStringLiteral("xdotool"), args);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestX11Layouts::press(const QStringList& keys) {
    const auto code_of = [this](const QString& name) {
        if (const auto found = key_codes().find(name); found != key_codes().end())
            return found->second;
        return int(XKeysymToKeycode(display_, XStringToKeysym(name.toLatin1().constData())));
    };
    for (const QString& key : keys) {
        std::vector<int> codes;
        for (const QString& part : key.split(QLatin1Char('+')))
            codes.push_back(code_of(part));
        QVERIFY2(std::find(codes.begin(), codes.end(), 0) == codes.end(), qPrintable(key));
        for (const int code : codes)
            XTestFakeKeyEvent(display_, static_cast<unsigned>(code), True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display_, static_cast<unsigned>(*code), False, CurrentTime);
        XFlush(display_);
        QTest::qWait(30);
    }
}

void TestX11Layouts::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
    display_ = XOpenDisplay(nullptr);
    QVERIFY(display_);
    env_ = std::make_unique<TestEnv>(TestEnv::Options{true, true, false});
    engine_ = std::make_unique<OrvaLumeEngine>(std::make_shared<platform::x11::X11KeyboardHook>());
    engine_->start();
    field_ = std::make_unique<QLineEdit>();
    field_->resize(600, 40);
    field_->show();
    QVERIFY(QTest::qWaitForWindowExposed(field_.get()));
    xdotool({"windowfocus", "--sync", QString::number(field_->winId())});
    QTRY_VERIFY(field_->hasFocus());
}

void TestX11Layouts::cleanupTestCase() {
    if (layout_ != QLatin1String("us"))
        run_keeping_events(QStringLiteral("setxkbmap"), {"-layout", "us"});
    field_.reset();
    engine_.reset();
    env_.reset();
    if (display_)
        XCloseDisplay(display_);
}

void TestX11Layouts::shortcut_typed_on_its_layout_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    const std::pair<const char*, std::pair<const char*, const char*>> languages[] = {
        {"fr", {"Français", "french.json"}},
        {"fr(latin9)", {"Français", "french.json"}},
        {"de", {"Allemand", "german.json"}}};
    for (const auto& [layout, language] : languages) {
        const nlohmann::ordered_json table = replacements_of(QString::fromLatin1(language.second));
        QVERIFY(!table.empty());
        const bool dead_tilde_and_grave = QLatin1String(layout) == QLatin1String("fr(latin9)");
        for (const auto& [shortcut, replacement] : table.items()) {
            const QString typed = QString::fromStdString(shortcut);
            // The variant only for the shortcuts its dead keys begin.
            if (dead_tilde_and_grave && !typed.startsWith(u'~') && !typed.startsWith(u'`'))
                continue;
            const QStringList keys = keys_for(QString::fromLatin1(layout), typed);
            QVERIFY2(!keys.isEmpty(), qPrintable(typed));
            QTest::addRow("%s %s: %s", layout, shortcut.c_str(), qPrintable(keys.join(' ')))
                << QString::fromLatin1(layout) << QString::fromUtf8(language.first) << keys
                << QString::fromStdString(replacement.get<std::string>());
        }
    }
    // The dead key's character alone (the dead key, then Space) and the letter typed after it:
    // two characters of the text, erased as such.
    QTest::newRow("de ^s: TLDE SPCE s") << QStringLiteral("de") << QStringLiteral("Allemand")
                                        << QStringList{"TLDE", "SPCE", "s"} << QStringLiteral("ß");
    // A composed character that begins no shortcut stays as the application shows it.
    QTest::newRow("de â: TLDE a") << QStringLiteral("de") << QStringLiteral("Allemand")
                                  << QStringList{"dead_circumflex", "a"} << QStringLiteral("â");
}

void TestX11Layouts::shortcut_typed_on_its_layout() {
    QFETCH(QString, layout);
    QFETCH(QString, language);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    if (layout != layout_) {
        // "fr(latin9)": the layout and its variant.
        const QStringList parts =
            layout.split(QRegularExpression(QStringLiteral("[()]")), Qt::SkipEmptyParts);
        QStringList args{"exec", "--sync", "setxkbmap", "-layout", parts.value(0)};
        if (parts.size() > 1)
            args << "-variant" << parts.value(1);
        xdotool(args);
        layout_ = layout;
        QTest::qWait(200);  // the backend has the new keymap
    }
    engine_->set_language(language.toStdString());
    // Escape ends whatever the buffer held; the field ignores it.
    press({"ESC"});
    field_->clear();
    // Settled when a marker typed afterwards has arrived behind the replacement.
    press(keys + keys_for(layout, QStringLiteral(".")));
    QTRY_COMPARE_WITH_TIMEOUT(field_->text(), expected + QLatin1Char('.'), 5000);
}

QTEST_MAIN(TestX11Layouts)
#include "test_x11_layouts.moc"
