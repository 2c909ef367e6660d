#pragma once
// The keyboard listener: subscribes the key handler to the global keyboard hook while
// replacement is on, runs each press through the key rules (key_rules.h) and makes their jobs:
// on a match it erases the shortcut and types the replacement.
//
// Threads. The hook delivers key presses to `on_key_press` on its delivery thread; the rules
// run there at once, under the listener's lock. A match hands the replacement to the listener's own typing thread, which
// waits 20 ms, erases and types. Key presses that arrive while a replacement is pending are
// held and go through the rules afterwards, in order, on the typing thread: one press at a
// time, in the order typed, as if each had waited its turn.
//
// Keys typed during the wait reach the application before the Backspaces. Plain characters
// among them are erased with the shortcut and typed again behind the replacement, so the text
// ends as if the shortcut had been replaced the moment it was completed; any other key (a
// Backspace, Enter, an arrow, a chord, a click, another window) abandons the replacement and
// the text stays as typed.
//
// Undo. The listener remembers the last replacement it typed until any other press, click or
// change of window arrives (modifiers alone do not count). A Backspace that comes first, with
// `undo_with_backspace` on (default true), puts the shortcut back: the user's own Backspace has
// already reached the application and erased the replacement's last character (hooks only
// observe), so an edit on the typing thread erases what is left of it and types the shortcut
// as it was typed. The buffer stays empty, so the shortcut does not fire again at once.
//
// What the user is told. An edit the backend reports as not made (the desktop did not answer,
// or refused the input) leaves the text as it was: no replacement callback (no toast), no undo
// offered, and one "[Avertissement]" line, printed once the edit has ended (printing may block:
// nothing that can runs while an edit holds the desktop). Another program holding the keyboard
// (a screen locker) gets its keys as typed, and no line. A window out of reach (an application
// started as administrator) is told of once for each window: one line, and the engine's notice
// callback (shown in the toast's place).
//
// Excluded applications. When a shortcut matches, the typing thread asks the backend which
// application has the focus (before the wait); while it is on `excluded_apps`, nothing is
// erased or typed. An empty list asks nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/key_rules.h"
#include "core/port/keyboard_hook.h"

class OrvaLumeEngine;

// The applications where replacement pauses: the setting settings::EXCLUDED_APPS, a list of
// names as the backend gives them (platform::KeyboardHook::focused_application).
namespace excluded_apps {

// Whether two names are the same application: without regard to case, and with or without a
// trailing ".exe" on either side ("MSTSC" is "mstsc.exe").
bool same_application(const std::string& a, const std::string& b);
// Whether `application` is on `list`. An empty name is on no list.
bool contains(const std::vector<std::string>& list, const std::string& application);

}  // namespace excluded_apps

class KeyboardListener {
public:
    // `keyboard` is the backend (never null); the engine holds the settings, the tables and
    // the callbacks.
    KeyboardListener(OrvaLumeEngine* engine, std::shared_ptr<platform::KeyboardHook> keyboard);
    // Stops and ends the typing thread.
    ~KeyboardListener();

    KeyboardListener(const KeyboardListener&) = delete;
    KeyboardListener& operator=(const KeyboardListener&) = delete;

    void start();
    // Unsubscribes, then waits for a replacement under way to end; held presses are dropped.
    void stop();
    // Between start() and stop(), with the subscription's handle. GUI thread.
    bool is_running() const { return running_; }
    std::optional<platform::HookHandle> hook() const { return hook_; }

    void on_key_press(const platform::KeyEvent& event);  // the hook's delivery thread

    // While paused, every press goes by as with `enabled` off: the control panel's own fields
    // where shortcuts are typed as they are ("Mes raccourcis") pause it. Any thread.
    void set_paused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
    bool is_paused() const { return paused_.load(std::memory_order_relaxed); }

    // Waits until no replacement is pending and no held press is left (tests, benchmarks).
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The shortcut buffer as the rules left it (tests).
    std::u32string buffer() const;

private:
    // A job of the rules, from the moment its key came.
    struct Pending {
        key_rules::Job job;
        std::chrono::steady_clock::time_point at;
    };

    // The rules for one press (mutex_ held). A replacement or an undo becomes the pending job.
    void _handle(const platform::KeyEvent& event);
    void _typing_thread_main();
    // Starts the typing thread unless it runs (mutex_ held); false when it cannot be started.
    bool _typing_thread_started();
    // The wait, the edit and the callback of one job (mutex_ not held).
    void _replace(const Pending& pending);
    void _undo(const Pending& pending);
    // The job's wait, then an edit that erases its `count` characters and types `text`; false
    // when nothing reached the application (no edit possible, the backend refused it, or as
    // _erase_and_type). A step of the edit that the backend reports as not done is told in
    // one line.
    bool _wait_and_edit(const Pending& pending, const std::string& text,
                        const char* cannot_type_line);
    // Inside an edit: erases `count` characters and types `text`, each with the characters
    // typed since the job's key (they are in the application behind it). False when a key
    // other than a plain character came meanwhile, or `text` cannot be typed (then
    // `cannot_type` is set, for a line printed after the edit): nothing done.
    bool _erase_and_type(int count, const std::string& text, bool& cannot_type);
    // Tells the user of an edit the backend did not make (typing thread).
    void _report(const platform::EditResult& result);
    // Whether the application that has the focus is on `excluded_apps`.
    bool _in_excluded_application();
    // Runs held presses through the rules until none is left or one starts a new job.
    void _drain_held();

    OrvaLumeEngine* engine_;
    std::shared_ptr<platform::KeyboardHook> keyboard_;
    bool running_ = false;                      // GUI thread
    std::optional<platform::HookHandle> hook_;  // GUI thread

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    key_rules::State state_;               // the buffer and the last replacement
    std::optional<Pending> job_;           // matched, not yet done
    bool replacing_ = false;               // the typing thread works on `job_`
    std::deque<platform::KeyEvent> held_;  // presses that came while a job was pending
    bool subscribed_ = false;              // between start() and stop()
    bool reports_own_input_ = false;       // the backend's, asked at start()
    bool quitting_ = false;
    std::atomic<bool> paused_{false};
    std::set<std::string> told_out_of_reach_;  // typing thread: the windows told of
    std::thread typing_thread_;                // from the first job on
};
