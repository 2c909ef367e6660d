// The listener and the engine's switch, driven through the scripted keyboard hook: presses are
// delivered on the hook's own thread, exactly as a desktop hook delivers them. What needs the
// listener's threads is here (the wait, presses held during it, stop under way, what the
// backend reports of an edit); the rules for each press are tested on their own
// (tests/core/test_key_rules.cpp).
#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "../core/stdout_capture.h"
#include "core/engine.h"
#include "core/port/keyboard_hook.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"

using platform::ScriptedKeyboardHook;
using Kind = ScriptedKeyboardHook::Action::Kind;

Q_DECLARE_METATYPE(platform::EditStatus)
Q_DECLARE_METATYPE(platform::HotkeyStatus)

namespace {

// A small table of our own, so the cases do not depend on the shipped ones.
const QByteArray TEST_LANGUAGE = R"({
    "name": "Testlangue",
    "replacements": {
        "'a": "á",
        "'A": "Á",
        "xy": "",
        "~oe": "œ",
        "oe": "œ",
        "=t": "déjà ✓"
    }
})";

std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(s.toStdString());
    return out;
}

QStringList to_q(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

// A private resource root with the test table as the active language, an engine around a
// scripted hook, and a replacement callback that records its calls.
struct Fixture {
    TestEnv env{TestEnv::Options{true, false, false}};
    std::shared_ptr<ScriptedKeyboardHook> hook;
    std::unique_ptr<OrvaLumeEngine> engine;

    std::mutex mutex;
    QStringList calls;       // "shortcut|replacement"
    QStringList undo_calls;  // the same, for each undo
    std::vector<std::chrono::steady_clock::time_point> call_times;
    std::vector<std::thread::id> call_threads;

    explicit Fixture(bool with_callback = true) {
        env.write_file(QStringLiteral("src/languages/testlangue.json"), TEST_LANGUAGE);
        env.write_file(QStringLiteral("config.json"), R"({"language": "Testlangue"})");
        hook = std::make_shared<ScriptedKeyboardHook>();
        engine = std::make_unique<OrvaLumeEngine>(hook);
        if (with_callback) {
            engine->on_replacement_callback = [this](const std::string& s, const std::string& r) {
                std::lock_guard lock(mutex);
                calls << QString::fromStdString(s + "|" + r);
                call_times.push_back(std::chrono::steady_clock::now());
                call_threads.push_back(std::this_thread::get_id());
            };
            engine->on_undo_callback = [this](const std::string& s, const std::string& r) {
                std::lock_guard lock(mutex);
                undo_calls << QString::fromStdString(s + "|" + r);
            };
        }
    }

    // Queues the presses at once (they all arrive within a replacement's wait) and waits
    // until the hook and the listener have done everything they lead to.
    void type(const QStringList& names) {
        hook->press_sequence(to_std(names));
        settle();
    }
    void settle() {
        // Echoed output comes back as presses, which may start another replacement.
        for (int round = 0; round < 20; ++round) {
            QVERIFY(hook->wait_idle());
            QVERIFY(engine->listener->wait_idle());
            if (hook->wait_idle(std::chrono::milliseconds(0)) &&
                engine->listener->wait_idle(std::chrono::milliseconds(0)))
                return;
        }
        QFAIL("the hook and the listener never settled");
    }

    QString buffer() const { return QString::fromStdU32String(engine->listener->buffer()); }

    QStringList recorded_calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    QStringList recorded_undos() {
        std::lock_guard lock(mutex);
        return undo_calls;
    }
};

const QStringList ONE_REPLACEMENT = {QStringLiteral("send:backspace"),
                                     QStringLiteral("send:backspace"), QStringLiteral("write:á")};

}  // namespace

class TestKeyboardListener : public QObject {
    Q_OBJECT

private slots:
    void match_waits_then_erases_types_and_calls_back();
    void keys_during_the_wait_data();
    void keys_during_the_wait();
    void replacement_that_cannot_be_typed_erases_nothing();
    void edit_the_backend_does_not_make_data();
    void edit_the_backend_does_not_make();
    void a_window_out_of_reach_is_told_of_once();
    void stop_waits_for_a_replacement_under_way();
    void without_callback_still_types();
    void start_twice_subscribes_once();
    void stop_is_harmless_when_stopped();
    void stop_ignores_a_handle_the_hook_forgot();
    void buffer_survives_stop_and_start();
    void echoed_output_gives_one_replacement();
    void backspace_undoes_the_replacement_data();
    void backspace_undoes_the_replacement();
    void undo_follows_its_setting_and_the_switch();
    void echoing_backend_offers_no_undo();
    void excluded_applications_data();
    void excluded_applications();
    void focused_application_asked_only_on_a_match();
    void excluded_list_values();
    void every_kind_of_shortcut_data();
    void every_kind_of_shortcut();
    void hotkey_lines_data();
    void hotkey_lines();
    void engine_lines_in_a_child_process();
    void scripted_hook_contract();
    void threads_have_names();
};

void TestKeyboardListener::match_waits_then_erases_types_and_calls_back() {
    Fixture f;
    f.engine->start();
    f.type({"'", "a"});

    const auto actions = f.hook->actions();
    // Delivered ', delivered a, then the handler's output.
    QCOMPARE(actions.size(), std::size_t(7));  // with the edit's beginning and end
    QCOMPARE(actions[1].kind, Kind::Delivered);
    QCOMPARE(actions[1].text, std::string("a"));
    QCOMPARE(actions[2].kind, Kind::EditBegun);
    QCOMPARE(actions[3].kind, Kind::Sent);
    QCOMPARE(actions[4].kind, Kind::Sent);
    QCOMPARE(actions[5].kind, Kind::Typed);
    QCOMPARE(actions[5].text, std::string("á"));
    QCOMPARE(actions[6].kind, Kind::EditEnded);
    QVERIFY2(actions[3].at - actions[1].at >= std::chrono::milliseconds(20),
             "the Backspaces must follow the last key after the 20 ms wait");

    QCOMPARE(f.recorded_calls(), QStringList{QStringLiteral("'a|á")});
    std::lock_guard lock(f.mutex);
    QVERIFY(f.call_times[0] >= actions[6].at);  // called after typing, once the edit ended
    // On the listener's typing thread: neither the caller's nor the hook's delivery thread.
    QVERIFY(f.call_threads[0] != std::this_thread::get_id());
    QVERIFY(f.call_threads[0] != f.hook->thread_id());
}

void TestKeyboardListener::keys_during_the_wait_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QStringList>("output");  // with the edits
    QTest::addColumn<QStringList>("calls");

    const QStringList bs2 = {"send:backspace", "send:backspace"};
    const QStringList abandoned = {"begin", "end"};
    // Characters typed during the wait are in the application behind the shortcut: erased
    // with it and typed again behind the replacement, then matched as usual.
    QTest::newRow("plain characters")
        << QStringList{"'", "a", "x", "z"} << QStringLiteral("xz")
        << (QStringList{"begin"} + bs2 + bs2 + QStringList{"write:áxz", "end"})
        << QStringList{"'a|á"};
    QTest::newRow("a shifted character")
        << QStringList{"'", "a", "shift", "B"} << QStringLiteral("B")
        << (QStringList{"begin"} + bs2 + QStringList{"send:backspace", "write:áB", "end"})
        << QStringList{"'a|á"};
    QTest::newRow("the next shortcut, whole")
        << QStringList{"'", "a", "'", "a"} << QString()
        << (QStringList{"begin"} + bs2 + bs2 + QStringList{"write:á'a", "end", "begin"} + bs2 +
            QStringList{"write:á", "end"})
        << QStringList{"'a|á", "'a|á"};
    // Anything else typed during the wait leaves the text as typed.
    for (const char* other :
         {"backspace", "left", "enter", "mouse click", "window change", "ctrl+v"}) {
        QTest::addRow("%s abandons it", other)
            << QStringList{"'", "a", "x", other} << QString() << abandoned << QStringList();
    }
}

void TestKeyboardListener::keys_during_the_wait() {
    QFETCH(QStringList, presses);
    QFETCH(QString, buffer);
    QFETCH(QStringList, output);
    QFETCH(QStringList, calls);

    Fixture f;
    f.engine->start();
    f.type(presses);
    QCOMPARE(to_q(f.hook->output_log(true)), output);
    QCOMPARE(f.recorded_calls(), calls);
    QCOMPARE(f.buffer(), buffer);
}

void TestKeyboardListener::replacement_that_cannot_be_typed_erases_nothing() {
    Fixture f;
    f.hook->refuse_character("á");
    f.engine->start();
    StdoutCapture out;
    f.type({"'", "a"});
    // Known before the edit: none is begun (it would hold the desktop for nothing).
    QCOMPARE(to_q(f.hook->output_log(true)), QStringList{});
    QVERIFY(f.recorded_calls().isEmpty());
    const QStringList lines = out.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("[Avertissement] ")), qPrintable(lines[0]));
    QVERIFY(!lines[0].contains(QStringLiteral("'a")) && !lines[0].contains(QStringLiteral("á")));

    // What can be typed still is.
    f.hook->refuse_character({});
    f.type({"'", "a"});
    QCOMPARE(f.recorded_calls(), QStringList{QStringLiteral("'a|á")});
}

void TestKeyboardListener::edit_the_backend_does_not_make_data() {
    using platform::EditStatus;
    QTest::addColumn<EditStatus>("begin");
    QTest::addColumn<EditStatus>("end");
    QTest::addColumn<bool>("undo");  // a replacement made first, then its undo is the edit
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QString>("line");  // empty: none

    const QString refused = QStringLiteral(
        "[Avertissement] Windows a refusé la saisie d'un remplacement (fenêtre d'un programme "
        "lancé en administrateur ?) : le raccourci est laissé tel quel.");
    const QString no_answer = QStringLiteral(
        "[Avertissement] Un remplacement a été abandonné : le serveur X n'a pas répondu à "
        "temps.");
    const QStringList sent = {"begin", "send:backspace", "send:backspace", "write:á", "refused"};
    QTest::newRow("replacement refused at its end")
        << EditStatus::done << EditStatus::refused << false << sent << refused;
    QTest::newRow("undo refused at its end")
        << EditStatus::done << EditStatus::refused << true
        << QStringList{"begin", "write:'a", "refused"} << refused;
    QTest::newRow("no answer at the beginning")
        << EditStatus::no_answer << EditStatus::done << false << QStringList() << no_answer;
    QTest::newRow("the desktop gone")
        << EditStatus::unavailable << EditStatus::done << false << QStringList() << QString();
}

void TestKeyboardListener::a_window_out_of_reach_is_told_of_once() {
    Fixture f;
    QStringList notices;
    f.engine->on_notice_callback = [&](const std::string& text) {
        std::lock_guard lock(f.mutex);
        notices << QString::fromStdString(text);
    };
    f.engine->start();
    const QString line = QStringLiteral(
        "[Avertissement] OrvaLume ne peut pas écrire dans une application lancée en tant "
        "qu'administrateur : le raccourci est laissé tel quel.");
    const QString notice = QStringLiteral(
        "OrvaLume ne peut pas écrire dans une application lancée en tant qu'administrateur.");
    StdoutCapture out;
    // Twice in one window, once in another, once more in the first.
    for (const char* window : {"A", "A", "B", "A"}) {
        f.hook->set_edit_results(platform::EditStatus::out_of_reach, platform::EditStatus::done,
                                 window);
        f.type({"'", "a"});
    }
    QCOMPARE(out.lines(), (QStringList{line, line}));
    {
        std::lock_guard lock(f.mutex);
        QCOMPARE(notices, (QStringList{notice, notice}));
    }
    // Nothing was erased or typed, no replacement toast, nothing to undo.
    QVERIFY(f.hook->output_log(true).empty());
    QVERIFY(f.recorded_calls().isEmpty());
    f.hook->set_edit_results(platform::EditStatus::done, platform::EditStatus::done);
    f.type({"backspace"});
    QVERIFY(f.hook->output_log().empty());
}

void TestKeyboardListener::edit_the_backend_does_not_make() {
    QFETCH(platform::EditStatus, begin);
    QFETCH(platform::EditStatus, end);
    QFETCH(bool, undo);
    QFETCH(QStringList, output);
    QFETCH(QString, line);

    Fixture f;
    f.engine->start();
    if (undo) {
        f.type({"'", "a"});
        f.hook->clear_record();
    }
    f.hook->set_edit_results(begin, end);
    StdoutCapture out;
    f.type(undo ? QStringList{"backspace"} : QStringList{"'", "a"});
    QCOMPARE(to_q(f.hook->output_log(true)), output);
    QCOMPARE(out.lines(), line.isEmpty() ? QStringList() : QStringList{line});
    // The text is as the user left it: no toast, and nothing to undo.
    QCOMPARE(f.recorded_calls().size(), undo ? 1 : 0);
    QVERIFY(f.recorded_undos().isEmpty());
    // Counted only once made: the refused undo leaves the replacement counted.
    QCOMPARE(f.engine->statistics->total(), undo ? 1 : 0);
    f.hook->set_edit_results(platform::EditStatus::done, platform::EditStatus::done);
    f.hook->clear_record();
    f.type({"backspace"});
    QVERIFY(f.hook->output_log().empty());
    QVERIFY(f.recorded_undos().isEmpty());
}

void TestKeyboardListener::stop_waits_for_a_replacement_under_way() {
    Fixture f;
    f.engine->start();
    f.hook->press_sequence({"'", "a", "x"});
    QVERIFY(f.hook->wait_idle());
    // The replacement is in its wait: stopping lets it end, then returns.
    f.engine->stop();
    QCOMPARE(to_q(f.hook->output_log()),
             (QStringList{"send:backspace", "send:backspace", "send:backspace", "write:áx"}));
    QCOMPARE(f.recorded_calls(), QStringList{QStringLiteral("'a|á")});
    // The press held behind it is dropped with the subscription, and the engine can go.
    QCOMPARE(f.buffer(), QString());
    f.engine.reset();
}

void TestKeyboardListener::without_callback_still_types() {
    Fixture f(/*with_callback=*/false);
    f.engine->start();
    f.type({"'", "a"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
    QVERIFY(f.hook->errors().empty());
}

void TestKeyboardListener::start_twice_subscribes_once() {
    Fixture f;
    f.engine->listener->start();
    f.engine->listener->start();
    QCOMPARE(f.hook->subscriber_count(), std::size_t(1));
    QCOMPARE(f.hook->handles_issued().size(), std::size_t(1));
    QVERIFY(f.engine->listener->is_running());
    QCOMPARE(f.engine->listener->hook(), std::optional(f.hook->handles_issued()[0]));
    f.type({"'", "a"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);  // one handler, one replacement
}

void TestKeyboardListener::stop_is_harmless_when_stopped() {
    Fixture f;
    f.engine->listener->stop();  // before any start
    QVERIFY(!f.engine->listener->is_running());
    QVERIFY(!f.engine->listener->hook().has_value());

    f.engine->listener->start();
    f.engine->listener->stop();
    f.engine->listener->stop();
    QVERIFY(!f.engine->listener->is_running());
    QVERIFY(!f.engine->listener->hook().has_value());
    QCOMPARE(f.hook->subscriber_count(), std::size_t(0));

    f.type({"'", "a"});  // nobody listens any more
    QVERIFY(f.hook->output_log().empty());
    QCOMPARE(f.buffer(), QString());
}

void TestKeyboardListener::stop_ignores_a_handle_the_hook_forgot() {
    Fixture f;
    f.engine->listener->start();
    const auto handle = *f.engine->listener->hook();
    f.hook->unsubscribe(handle);  // the hook drops the subscription behind the listener's back
    f.engine->listener->stop();
    QVERIFY(!f.engine->listener->is_running());
    QVERIFY(!f.engine->listener->hook().has_value());
    // And the next start subscribes anew.
    f.engine->listener->start();
    QCOMPARE(f.hook->subscriber_count(), std::size_t(1));
}

void TestKeyboardListener::buffer_survives_stop_and_start() {
    Fixture f;
    f.engine->listener->start();
    f.type({"'"});
    f.engine->listener->stop();
    f.engine->listener->start();
    f.type({"a"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
}

void TestKeyboardListener::echoed_output_gives_one_replacement() {
    // Desktop hooks report the listener's own Backspaces and text back to it.
    Fixture f;
    f.hook->set_echo(true);
    f.engine->start();
    f.type({"'", "a"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
    QCOMPARE(f.recorded_calls(), QStringList{QStringLiteral("'a|á")});
    QCOMPARE(f.buffer(), QStringLiteral("á"));  // the typed replacement entered the buffer
}

void TestKeyboardListener::backspace_undoes_the_replacement_data() {
    QTest::addColumn<QStringList>("shortcut");  // typed first, and settled
    QTest::addColumn<QStringList>("then");      // typed at once afterwards
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QStringList>("output");  // with the edits
    QTest::addColumn<QStringList>("undos");

    const QStringList quote_a = {"'", "a"};
    const QStringList replaced = {"begin", "send:backspace", "send:backspace", "write:á", "end"};
    const QStringList one_undo = {QStringLiteral("'a|á")};
    // The user's Backspace has erased "á" in the application: nothing is left to erase.
    QTest::newRow("one code point")
        << quote_a << QStringList{"backspace"} << QString()
        << (replaced + QStringList{"begin", "write:'a", "end"}) << one_undo;
    // "déjà ✓" is six characters: the Backspace took the last, five are left.
    QTest::newRow("several code points")
        << QStringList{"=", "t"} << QStringList{"backspace"} << QString()
        << QStringList{"begin",
                       "send:backspace",
                       "send:backspace",
                       "write:déjà ✓",
                       "end",
                       "begin",
                       "send:backspace",
                       "send:backspace",
                       "send:backspace",
                       "send:backspace",
                       "send:backspace",
                       "write:=t",
                       "end"}
        << QStringList{QStringLiteral("=t|déjà ✓")};
    // "õ" composed from a dead tilde and "o": one character erased for the two, and the undo
    // puts back what the application showed.
    QTest::newRow("a shortcut typed with a dead key")
        << QStringList{"õ=~o", "e"} << QStringList{"backspace"} << QString()
        << QStringList{"begin", "send:backspace", "send:backspace", "write:œ",
                       "end",   "begin",          "write:õe",       "end"}
        << QStringList{QStringLiteral("~oe|œ")};
    // Typed during the undo's wait: behind the Backspace in the application, typed again.
    QTest::newRow("a character right behind the Backspace")
        << quote_a << QStringList{"backspace", "x"} << QStringLiteral("x")
        << (replaced + QStringList{"begin", "send:backspace", "write:'ax", "end"}) << one_undo;

    // Two Backspaces (a held key): the application has lost more than the replacement.
    QTest::newRow("a second Backspace during the undo's wait abandons it")
        << quote_a << QStringList{"backspace", "backspace"} << QString()
        << (replaced + QStringList{"begin", "end"}) << QStringList();
}

void TestKeyboardListener::backspace_undoes_the_replacement() {
    QFETCH(QStringList, shortcut);
    QFETCH(QStringList, then);
    QFETCH(QString, buffer);
    QFETCH(QStringList, output);
    QFETCH(QStringList, undos);

    Fixture f;
    f.engine->start();
    f.type(shortcut);  // settled first, as a user pauses before noticing the replacement
    f.type(then);
    QCOMPARE(to_q(f.hook->output_log(true)), output);
    QCOMPARE(f.recorded_undos(), undos);
    QCOMPARE(f.recorded_calls().size(), 1);  // the undo is no replacement
    QCOMPARE(f.buffer(), buffer);
    // Counted in the language of its table; an undone replacement no longer counts.
    const StatisticsStore& counted = *f.engine->statistics;
    using Counts = std::map<std::string, qint64>;
    const Counts expected = undos.isEmpty() ? Counts{{"Testlangue", 1}} : Counts{};
    QCOMPARE(counted.languages_on(counted.today()), expected);
}

void TestKeyboardListener::undo_follows_its_setting_and_the_switch() {
    Fixture f;
    f.engine->start();
    // Switched off: a Backspace after a replacement is the user's own.
    QVERIFY(f.engine->config->set("undo_with_backspace", false));
    f.type({"'", "a"});
    f.type({"backspace"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
    QVERIFY(f.recorded_undos().isEmpty());

    // On again (read at each Backspace): the next replacement can be undone.
    QVERIFY(f.engine->config->set("undo_with_backspace", true));
    f.hook->clear_record();
    f.type({"'", "a"});
    f.type({"backspace"});
    QCOMPARE(f.recorded_undos().size(), 1);

    // Keys that pass unseen while replacement is off, or while the engine is stopped, come
    // between the replacement and the Backspace.
    for (const bool by_stop : {false, true}) {
        f.hook->clear_record();
        f.type({"'", "a"});
        if (by_stop) {
            f.engine->stop();
            f.type({"x"});
            f.engine->start();
        } else {
            QVERIFY(f.engine->config->set("enabled", false));
            f.type({"x"});
            QVERIFY(f.engine->config->set("enabled", true));
        }
        f.type({"backspace"});
        QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
        QCOMPARE(f.recorded_undos().size(), 1);
    }
}

void TestKeyboardListener::echoing_backend_offers_no_undo() {
    // The echoed Backspaces would look like the user's own: an undo would undo itself.
    Fixture f;
    f.hook->set_echo(true);
    f.engine->start();
    f.type({"'", "a"});
    f.type({"backspace"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
    QVERIFY(f.recorded_undos().isEmpty());
}

void TestKeyboardListener::excluded_applications_data() {
    QTest::addColumn<QString>("application");  // what the backend names
    QTest::addColumn<QVariant>("list");        // the setting (JSON text), absent when invalid
    QTest::addColumn<bool>("replaced");

#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    // The shipped list holds both systems' names; each build pauses for its own.
    QTest::newRow("a Windows name of the default list") << "mstsc.exe" << QVariant() << !windows;
    QTest::newRow("a Linux class of the default list") << "xfreerdp" << QVariant() << windows;
    QTest::newRow("KeePassXC's class on Linux") << "keepassxc" << QVariant() << windows;
    QTest::newRow("another application") << "gedit" << QVariant() << true;
    QTest::newRow("no class: not on any list") << "" << QVariant() << true;
    QTest::newRow("letter case") << "KEEPASSXC" << QVariant(R"(["KeePassXC"])") << false;
    QTest::newRow("without .exe") << "MyRemote.exe" << QVariant(R"(["myremote"])") << false;
    QTest::newRow("blanks around a name")
        << "vncviewer" << QVariant(R"(["  vncviewer "])") << false;
    QTest::newRow("a part of a name is not the name")
        << "mstsc.exe.bak" << QVariant(R"(["mstsc.exe"])") << true;
    QTest::newRow("empty list") << "mstsc.exe" << QVariant("[]") << true;
}

void TestKeyboardListener::excluded_applications() {
    QFETCH(QString, application);
    QFETCH(QVariant, list);
    QFETCH(bool, replaced);

    Fixture f;
    if (list.isValid())
        QVERIFY(f.engine->config->set(
            "excluded_apps", nlohmann::ordered_json::parse(list.toString().toStdString())));
    f.hook->set_focused_application(application.toStdString());
    f.engine->start();
    f.type({"'", "a"});
    QCOMPARE(to_q(f.hook->output_log()), replaced ? ONE_REPLACEMENT : QStringList());
    QCOMPARE(f.recorded_calls().size(), replaced ? 1 : 0);
    // Paused or not, the shortcut was matched: the buffer starts afresh, and a Backspace only
    // undoes a replacement that happened.
    QCOMPARE(f.buffer(), QString());
    f.type({"backspace"});
    QCOMPARE(f.recorded_undos().size(), replaced ? 1 : 0);

    // The application is asked again at the next shortcut: elsewhere it is replaced.
    f.hook->set_focused_application("gedit");
    f.hook->clear_record();
    f.type({"'", "a"});
    QCOMPARE(to_q(f.hook->output_log()), ONE_REPLACEMENT);
}

void TestKeyboardListener::focused_application_asked_only_on_a_match() {
    Fixture f;
    f.hook->set_focused_application("gedit");
    f.engine->start();
    f.type({"h", "e", "l", "l", "o", "space", "'", "x", "backspace", "shift", "B"});
    QCOMPARE(f.hook->application_queries(), std::size_t(0));
    f.type({"'", "a", "o", "e"});
    QCOMPARE(f.hook->application_queries(), std::size_t(2));
    QCOMPARE(f.recorded_calls().size(), 2);
    // With nothing excluded there is nothing to ask.
    QVERIFY(f.engine->config->set("excluded_apps", nlohmann::ordered_json::array()));
    f.type({"'", "a"});
    QCOMPARE(f.hook->application_queries(), std::size_t(2));
    QCOMPARE(f.recorded_calls().size(), 3);
}

// Own shortcuts, those of an extra language (here a personal file) and switched-off ones go
// through the same rules: replaced, undone with Backspace, left alone in an excluded
// application and while replacement is paused; a switched-off one stays as typed.
void TestKeyboardListener::every_kind_of_shortcut_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("replacement");  // empty: stays as typed
    QTest::newRow("own shortcut") << QStringList{"=", "x"} << QStringLiteral("×");
    QTest::newRow("own shortcut before the main language")
        << QStringList{"'", "a"} << QStringLiteral("à");
    QTest::newRow("extra language, personal file") << QStringList{"^", "s"} << QStringLiteral("ß");
    QTest::newRow("switched off") << QStringList{"o", "e"} << QString();
}

void TestKeyboardListener::every_kind_of_shortcut() {
    QFETCH(QStringList, keys);
    QFETCH(QString, replacement);
    Fixture f;
    f.env.write_file(QStringLiteral("languages/extra.json"),
                     R"({"name": "Extra", "replacements": {"^s": "ß"}})");
    ConfigManager& config = *f.engine->config;
    StdoutCapture out;  // the tables' lines
    QVERIFY(f.engine->language_manager->rescan_personal());
    QVERIFY(config.set(settings::EXTRA_LANGUAGES, {"Extra"}));
    QVERIFY(config.set(settings::CUSTOM_SHORTCUTS, settings::TextPairs{{"=x", "×"}, {"'a", "à"}}));
    QVERIFY(config.set(settings::DISABLED_SHORTCUTS, {"oe"}));
    QVERIFY(config.set(settings::EXCLUDED_APPS, {"xfreerdp"}));
    f.engine->start();

    const QString shortcut = keys.join(QString());
    const QStringList replaced{"send:backspace", "send:backspace", "write:" + replacement};
    f.type(keys);
    QCOMPARE(to_q(f.hook->output_log()), replacement.isEmpty() ? QStringList() : replaced);
    f.type({"backspace"});
    QCOMPARE(f.recorded_undos(),
             replacement.isEmpty() ? QStringList() : QStringList{shortcut + "|" + replacement});

    for (const bool paused : {false, true}) {
        f.hook->set_focused_application(paused ? "gedit" : "xfreerdp");
        f.engine->listener->set_paused(paused);
        f.hook->clear_record();
        f.type(QStringList{"space"} + keys);
        QVERIFY2(f.hook->output_log().empty(), paused ? "paused" : "excluded");
    }
    f.engine->listener->set_paused(false);
    f.hook->set_focused_application("gedit");
    f.type(QStringList{"space"} + keys);
    QCOMPARE(to_q(f.hook->output_log()), replacement.isEmpty() ? QStringList() : replaced);
}

void TestKeyboardListener::excluded_list_values() {
    using nlohmann::ordered_json;
    // What a hand-edited file may hold: only the texts count.
    const settings::Setting<std::vector<std::string>>& setting = settings::EXCLUDED_APPS;
    const auto names =
        setting.read(ordered_json::parse(R"(["a.exe", 3, null, " ", " b ", ["c"], "a.exe"])"));
    QCOMPARE(to_q(names), (QStringList{"a.exe", "b", "a.exe"}));
    for (const char* other : {R"("mstsc.exe")", "true", "null", "{}"})
        QVERIFY(setting.read(ordered_json::parse(other)).empty());
    QCOMPARE(setting.read(setting.write(names)), names);

    QVERIFY(excluded_apps::same_application("Mstsc.EXE", "mstsc"));
    QVERIFY(excluded_apps::same_application("Évier", "éVIER"));
    QVERIFY(!excluded_apps::same_application("", ""));
    QVERIFY(!excluded_apps::same_application("exe", ".exe"));
}

void TestKeyboardListener::engine_lines_in_a_child_process() {
    struct Case {
        const char* scenario;
        QStringList lines;
    };
    const QString boot = QStringLiteral("[Info] Démarrage de OrvaLume Engine...");
    const QString on = QStringLiteral("[Info] Moteur activé. En attente de frappe...");
    const QString off = QStringLiteral("[Info] Moteur arrêté.");
    // The switch's lines, in order; other lines (start-up, language loading) are not theirs.
    const Case cases[] = {
        {"start_twice", {on, on}},
        {"stop_stopped", {off}},
        {"start_stop_stop", {on, off, off}},
        {"no_display", {}},
    };
    for (const Case& c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVALUME_LISTENER_TEST_CHILD"), QString::fromLatin1(c.scenario));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0,
                 qPrintable(QString::fromUtf8(child.readAllStandardError())));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), boot);
        QStringList switch_lines, error_lines;
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("[Info] Moteur")))
                switch_lines << line;
            if (line.startsWith(QStringLiteral("[Erreur]")))
                error_lines << line;
        }
        QCOMPARE(switch_lines, c.lines);
        // Only the fallback backend has something to say: one line, once.
        QCOMPARE(error_lines.size(), QByteArray(c.scenario) == "no_display" ? 1 : 0);
    }
}

void TestKeyboardListener::scripted_hook_contract() {
    // What the other tests rely on: order, the hook's own thread, hotkeys, unknown handles.
    ScriptedKeyboardHook hook;
    std::mutex m;
    QStringList seen;
    std::vector<std::thread::id> threads;
    std::vector<platform::KeyEvent::Kind> kinds;
    const auto h = hook.subscribe([&](const platform::KeyEvent& e) {
        std::lock_guard lock(m);
        seen << QString::fromStdString(e.name);
        kinds.push_back(e.kind);
        threads.push_back(std::this_thread::get_id());
    });
    // A handler that ends its own subscription while it runs: the delivery goes on.
    platform::HookHandle own = 0;
    own = hook.subscribe([&](const platform::KeyEvent&) { hook.unsubscribe(own); });
    std::atomic<int> hotkey_calls{0};
    std::thread::id hotkey_thread;
    QVERIFY(hook.add_hotkey("ctrl+shift+e",
                            [&] {
                                hotkey_thread = std::this_thread::get_id();
                                ++hotkey_calls;
                            })
                .ok());
    hook.press_sequence({"a", "shift", "b", "space"});
    QVERIFY(hook.trigger_hotkey("Ctrl + Shift + E"));
    QVERIFY(!hook.trigger_hotkey("ctrl+e"));
    QVERIFY(hook.wait_idle());
    QCOMPARE(seen, (QStringList{"a", "shift", "b", "space"}));
    using EventKind = platform::KeyEvent::Kind;
    QCOMPARE(kinds, (std::vector{EventKind::character, EventKind::modifier, EventKind::character,
                                 EventKind::word_end}));
    QCOMPARE(hook.subscriber_count(), std::size_t(1));
    for (auto id : threads)
        QCOMPARE(id, hook.thread_id());
    QCOMPARE(hotkey_calls.load(), 1);
    QCOMPARE(hotkey_thread, hook.thread_id());
    QCOMPARE(to_q(hook.hotkeys()), QStringList{"ctrl+shift+e"});

    hook.unsubscribe(h);
    QVERIFY_THROWS_EXCEPTION(platform::HandleNotFound, hook.unsubscribe(h));
    QVERIFY_THROWS_EXCEPTION(platform::HandleNotFound, hook.unsubscribe(12345));
    hook.set_hotkey_result({platform::HotkeyStatus::taken, {}});
    QVERIFY(!hook.add_hotkey("ctrl+shift+f", [] {}).ok());
    QVERIFY(!hook.trigger_hotkey("ctrl+shift+f"));
}

void TestKeyboardListener::hotkey_lines_data() {
    using platform::HotkeyStatus;
    QTest::addColumn<HotkeyStatus>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("line");  // empty: none

    QTest::newRow("registered") << HotkeyStatus::registered << QString() << QString();
    QTest::newRow("invalid") << HotkeyStatus::invalid << QString()
                             << QStringLiteral(
                                    "[Avertissement] Raccourci global « ctrl+shift+e » "
                                    "non reconnu : il n'a pas été enregistré.");
    QTest::newRow("taken") << HotkeyStatus::taken << QString()
                           << QStringLiteral(
                                  "[Avertissement] Le raccourci global ctrl+shift+e "
                                  "n'a pas pu être enregistré (déjà utilisé par un "
                                  "autre programme ?).");
    QTest::newRow("taken, in the system's words")
        << HotkeyStatus::taken << QStringLiteral("Raccourci clavier déjà inscrit.")
        << QStringLiteral(
               "[Avertissement] Impossible d'enregistrer le raccourci global « "
               "ctrl+shift+e » : Raccourci clavier déjà inscrit.");
    // Without any hook, the one line at start said so already.
    QTest::newRow("no hook at all") << HotkeyStatus::unavailable << QString() << QString();
}

void TestKeyboardListener::hotkey_lines() {
    QFETCH(platform::HotkeyStatus, status);
    QFETCH(QString, reason);
    QFETCH(QString, line);

    // The backend reports; the engine tells the user, once.
    Fixture f;
    f.hook->set_hotkey_result({status, reason.toStdString()});
    StdoutCapture out;
    QCOMPARE(f.engine->add_hotkey("ctrl+shift+e", [] {}),
             status == platform::HotkeyStatus::registered);
    QCOMPARE(out.lines(), line.isEmpty() ? QStringList() : QStringList{line});
}

void TestKeyboardListener::threads_have_names() {
#if defined(__linux__)
    // As `top -H` and a debugger show them. The typing thread comes with the first
    // replacement: until then the program holds no thread for it.
    Fixture f;
    f.engine->start();
    QTRY_VERIFY2(thread_names().contains(QLatin1String("orva-scripted")),
                 qPrintable(thread_names().join(", ")));
    QVERIFY2(!thread_names().contains(QLatin1String("orva-typing")),
             qPrintable(thread_names().join(", ")));
    f.type({"'", "a"});
    QCOMPARE(f.recorded_calls(), QStringList{QStringLiteral("'a|á")});
    QVERIFY2(thread_names().contains(QLatin1String("orva-typing")),
             qPrintable(thread_names().join(", ")));
#else
    QSKIP("thread names are read from /proc");
#endif
}

// The child side of engine_lines_in_a_child_process: runs one scenario and exits; its standard
// output is exactly the engine's lines. A failed expectation exits with code 1.
static int run_child(const QByteArray& scenario) {
    Fixture f;
    auto& hook = f.hook;
    OrvaLumeEngine& engine = *f.engine;
    auto expect = [](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            std::exit(1);
        }
    };
    if (scenario == "start_twice") {
        engine.start();
        engine.start();
        expect(hook->subscriber_count() == 1 && hook->handles_issued().size() == 1,
               "start twice must subscribe once");
    } else if (scenario == "stop_stopped") {
        engine.stop();
        expect(hook->handles_issued().empty() && !engine.listener->is_running(),
               "stop on a stopped engine must do nothing");
    } else if (scenario == "start_stop_stop") {
        engine.start();
        engine.stop();
        engine.stop();
        expect(hook->subscriber_count() == 0 && hook->handles_issued().size() == 1,
               "stop must unsubscribe once");
    } else if (scenario == "no_display") {
        // The factory without an X display: the fallback says so once and the program goes on.
        qunsetenv("DISPLAY");
        auto fallback = platform::create_keyboard_hook();
        expect(fallback != nullptr, "the factory must always give a backend");
        expect(!fallback->is_available(), "the fallback must say that it observes nothing");
        const auto handle = fallback->subscribe([](const platform::KeyEvent&) {});
        fallback->send("backspace");
        fallback->write("x");
        fallback->unsubscribe(handle);
        bool threw = false;
        try {
            fallback->unsubscribe(handle);
        } catch (const platform::HandleNotFound&) {
            threw = true;
        }
        expect(threw, "an unknown handle must throw HandleNotFound");
    } else {
        expect(false, "unknown scenario");
    }
    return 0;
}

int main(int argc, char** argv) {
    const QByteArray scenario = qgetenv("ORVALUME_LISTENER_TEST_CHILD");
    if (!scenario.isEmpty()) {
        QCoreApplication app(argc, argv);
        return run_child(scenario);
    }
    QCoreApplication app(argc, argv);
    TestKeyboardListener test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keyboard_listener.moc"
