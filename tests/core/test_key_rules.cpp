// The key rules on their own: presses in, the buffer and the jobs out. No thread, no file: the
// table is built in memory and the presses are named as the scripted backend names them.
#include <QtTest>

#include <deque>
#include <optional>

#include "base/utf8.h"
#include "core/key_rules.h"
#include "core/language_manager.h"
#include "platform/scripted_keyboard_hook.h"

using key_rules::Job;

namespace {

const SingleTable& tables() {
    static const SingleTable table(make_replacement_table({{"'a", "á"},
                                                           {"'A", "Á"},
                                                           {"xy", ""},
                                                           {"~oe", "œ"},
                                                           {"^s", "ß"},
                                                           {"oe", "œ"},
                                                           {"=t", "déjà ✓"},
                                                           {"ab", "first"},
                                                           {"zab", "later"}}));
    return table;
}

QString job_text(const Job& job) {
    const char* kind = job.kind == Job::Kind::replace ? "replace" : "undo";
    QString text =
        QStringLiteral("%1 %2 %3|%4")
            .arg(QLatin1String(kind))
            .arg(job.count)
            .arg(QString::fromStdString(job.shortcut), QString::fromStdString(job.replacement));
    // What the application showed of the shortcut, where it is not the shortcut itself.
    if (job.typed != job.shortcut)
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(job.typed));
    return text;
}

}  // namespace

class TestKeyRules : public QObject {
    Q_OBJECT

private slots:
    void presses_data();
    void presses();
    void typed_during_wait_data();
    void typed_during_wait();
};

void TestKeyRules::presses_data() {
    // Each press is a key name ("a", "shift", "space", "left", "ctrl+a", "mouse click"), or
    // "<off>" / "<on>" for a switch of `enabled`. Each replacement job is taken as typed at
    // once: a Backspace right after it undoes it.
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<bool>("undo_with_backspace");
    QTest::addColumn<bool>("reports_own_input");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QString>("buffer");

    const QStringList quote_a = {"replace 2 'a|á"};
    const QStringList none;

    // Modifiers change nothing, not even the buffer.
    for (const char* modifier :
         {"shift", "right shift", "ctrl", "right ctrl", "alt", "right alt", "alt gr", "windows",
          "left windows", "right windows", "caps lock"}) {
        QTest::addRow("modifier %s between", modifier)
            << QStringList{"'", modifier, "a"} << true << false << quote_a << QString();
    }
    QTest::newRow("several modifiers between")
        << QStringList{"'", "shift", "caps lock", "alt gr", "a"} << true << false << quote_a
        << QString();
    QTest::newRow("shifted shortcut") << QStringList{"'", "shift", "A"} << true << false
                                      << QStringList{"replace 2 'A|Á"} << QString();

    // Word ends and every other key that types no character break the shortcut.
    for (const char* breaker :
         {"space", "enter", "tab", "esc", "left", "delete", "f1", "home", "num lock", "page down",
          "dead_acute", "mouse click", "window change", "ctrl+a", "alt+f4"}) {
        QTest::addRow("%s breaks the shortcut", breaker)
            << QStringList{"'", breaker, "a"} << true << false << none << QStringLiteral("a");
    }

    QTest::newRow("backspace on an empty buffer")
        << QStringList{"backspace", "backspace", "'", "a"} << true << false << quote_a << QString();
    QTest::newRow("backspace drops the last character")
        << QStringList{"'", "q", "backspace", "a"} << true << false << quote_a << QString();
    QTest::newRow("backspace keeps the rest")
        << QStringList{"b", "c", "d", "backspace"} << true << false << none << QStringLiteral("bc");
    QTest::newRow("the last five characters are kept")
        << QStringList{"1", "2", "3", "4", "5", "6"} << true << false << none
        << QStringLiteral("23456");
    QTest::newRow("a match empties the buffer")
        << QStringList{"'", "a", "z"} << true << false << quote_a << QStringLiteral("z");
    QTest::newRow("empty replacement: matched, nothing to do")
        << QStringList{"x", "y"} << true << false << none << QString();
    QTest::newRow("first fit in table order") << QStringList{"z", "a", "b"} << true << false
                                              << QStringList{"replace 2 ab|first"} << QString();
    QTest::newRow("a character of two bytes and more")
        << QStringList{"é", "😀", "o", "e"} << true << false << QStringList{"replace 2 oe|œ"}
        << QString();

    // A character composed from a dead key and a letter ("õ=~o": "õ" from a dead "~" and
    // "o") enters as those two, and is one character of the application's text.
    QTest::newRow("composed: enters as the dead key's character and the letter")
        << QStringList{"õ=~o", "e"} << true << false << QStringList{"replace 2 ~oe|œ (õe)"}
        << QString();
    QTest::newRow("composed: the whole shortcut in one character")
        << QStringList{"ŝ=^s"} << true << false << QStringList{"replace 1 ^s|ß (ŝ)"} << QString();
    QTest::newRow("the dead key's character alone (dead key, space) is one character")
        << QStringList{"~", "o", "e"} << true << false << QStringList{"replace 3 ~oe|œ"}
        << QString();
    QTest::newRow("composed: a Backspace drops it whole")
        << QStringList{"x", "õ=~o", "backspace"} << true << false << none << QStringLiteral("x");
    QTest::newRow("composed: a Backspace then the shortcut typed anew")
        << QStringList{"õ=~o", "backspace", "~", "o", "e"} << true << false
        << QStringList{"replace 3 ~oe|œ"} << QString();
    QTest::newRow("composed: no shortcut begins at its letter")
        << QStringList{"â=^a", "b"} << true << false << none << QStringLiteral("^ab");
    QTest::newRow("composed: undone, what the application showed is typed back")
        << QStringList{"õ=~o", "e", "backspace"} << true << false
        << QStringList{"replace 2 ~oe|œ (õe)", "undo 0 ~oe|œ (õe)"} << QString();

    // Undo: a Backspace right after a replacement. The user's own Backspace has erased the
    // replacement's last character: the job erases the rest and types the shortcut.
    QTest::newRow("undo of one code point")
        << QStringList{"'", "a", "backspace"} << true << false
        << QStringList{"replace 2 'a|á", "undo 0 'a|á"} << QString();
    QTest::newRow("undo of several code points")
        << QStringList{"=", "t", "backspace"} << true << false
        << QStringList{"replace 2 =t|déjà ✓", "undo 5 =t|déjà ✓"} << QString();
    QTest::newRow("modifiers between still count as right after")
        << QStringList{"'", "a", "shift", "caps lock", "backspace"} << true << false
        << QStringList{"replace 2 'a|á", "undo 0 'a|á"} << QString();
    QTest::newRow("undone once: the next Backspace is only one")
        << QStringList{"'", "a", "backspace", "a", "backspace", "backspace"} << true << false
        << QStringList{"replace 2 'a|á", "undo 0 'a|á"} << QString();
    QTest::newRow("the shortcut typed anew after an undo")
        << QStringList{"'", "a", "backspace", "'", "a"} << true << false
        << QStringList{"replace 2 'a|á", "undo 0 'a|á", "replace 2 'a|á"} << QString();
    for (const char* other : {"x", "space", "left", "mouse click", "window change", "ctrl+z"}) {
        QTest::addRow("%s between: no undo", other)
            << QStringList{"'", "a", other, "backspace"} << true << false << quote_a << QString();
    }
    QTest::newRow("a key gone by unseen between: no undo")
        << QStringList{"'", "a", "<off>", "x", "<on>", "backspace"} << true << false << quote_a
        << QString();
    QTest::newRow("undo switched off")
        << QStringList{"'", "a", "backspace"} << false << false << quote_a << QString();
    QTest::newRow("a backend that reports its own input offers no undo")
        << QStringList{"'", "a", "backspace"} << true << true << quote_a << QString();

    // Switched off, the keys go by: the buffer stays as it was.
    QTest::newRow("switched off between the two characters")
        << QStringList{"'", "<off>", "a", "space", "backspace", "z", "<on>", "a"} << true << false
        << quote_a << QString();
    QTest::newRow("switched off: the buffer is kept")
        << QStringList{"b", "c", "<off>", "space", "backspace"} << true << false << none
        << QStringLiteral("bc");
}

void TestKeyRules::presses() {
    QFETCH(QStringList, presses);
    QFETCH(bool, undo_with_backspace);
    QFETCH(bool, reports_own_input);
    QFETCH(QStringList, jobs);
    QFETCH(QString, buffer);

    key_rules::Settings settings{true, undo_with_backspace, reports_own_input};
    key_rules::State state;
    QStringList got;
    for (const QString& press : presses) {
        if (press == QLatin1String("<off>") || press == QLatin1String("<on>")) {
            settings.enabled = press == QLatin1String("<on>");
            continue;
        }
        const auto event = platform::ScriptedKeyboardHook::event_named(press.toStdString());
        key_rules::Outcome outcome = key_rules::apply(std::move(state), event, settings, tables());
        state = std::move(outcome.state);
        const Job& job = outcome.job;
        if (job.kind == Job::Kind::none)
            continue;
        got << job_text(job);
        if (job.kind == Job::Kind::replace)
            state =
                key_rules::replaced(std::move(state), {job.shortcut, job.replacement, job.typed});
    }
    QCOMPARE(got, jobs);
    QCOMPARE(QString::fromStdU32String(state.buffer), buffer);
}

void TestKeyRules::typed_during_wait_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QVariant>("typed");  // the text typed again; absent: nothing is

    QTest::newRow("nothing") << QStringList() << QVariant(QString());
    QTest::newRow("characters") << QStringList{"x", "é", "😀"} << QVariant("xé😀");
    QTest::newRow("a shifted character") << QStringList{"shift", "B"} << QVariant("B");
    QTest::newRow("a space is a character too")
        << QStringList{"x", "space", "y"} << QVariant("x y");
    QTest::newRow("the next shortcut, whole") << QStringList{"'", "a"} << QVariant("'a");
    QTest::newRow("a composed character, as the application shows it")
        << QStringList{"x", "õ=~o"} << QVariant("xõ");
    for (const char* other :
         {"backspace", "enter", "tab", "esc", "left", "mouse click", "window change", "ctrl+v"}) {
        QTest::addRow("%s: the text stays as typed", other)
            << QStringList{"x", other} << QVariant();
    }
}

void TestKeyRules::typed_during_wait() {
    QFETCH(QStringList, presses);
    QFETCH(QVariant, typed);

    std::deque<platform::KeyEvent> held;
    for (const QString& press : presses)
        held.push_back(platform::ScriptedKeyboardHook::event_named(press.toStdString()));
    const std::optional<std::string> got = key_rules::typed_during_wait(held);
    QCOMPARE(got.has_value(), typed.isValid());
    if (got)
        QCOMPARE(QString::fromStdString(*got), typed.toString());
}

QTEST_GUILESS_MAIN(TestKeyRules)
#include "test_key_rules.moc"
