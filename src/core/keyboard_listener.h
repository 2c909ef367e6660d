#pragma once
// The keyboard listener: subscribes the key handler to the global keyboard hook while
// replacement is on, feeds typed characters to the shortcut buffer and, on a match, erases the
// shortcut and types the replacement.
//
// Threads. The hook delivers key presses to `on_key_press` on its delivery thread; the rules
// run there at once. A match hands the replacement to the listener's own typing thread, which
// waits 20 ms, erases and types. Key presses that arrive while a replacement is pending are
// held and go through the rules afterwards, in order, on the typing thread: one press at a
// time, in the order typed, as if each had waited its turn.
//
// Keys typed during the wait reach the application before the Backspaces. Plain characters
// among them are erased with the shortcut and typed again behind the replacement, so the text
// ends as if the shortcut had been replaced the moment it was completed; any other key (a
// Backspace, Enter, an arrow, a chord, a click, another window) abandons the replacement and
// the text stays as typed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/keyboard_hook.h"

class OrvaLumeEngine;

class KeyboardListener {
public:
    KeyboardListener(OrvaLumeEngine* engine, std::shared_ptr<platform::KeyboardHook> keyboard);
    // Stops and ends the typing thread.
    ~KeyboardListener();

    KeyboardListener(const KeyboardListener&) = delete;
    KeyboardListener& operator=(const KeyboardListener&) = delete;

    OrvaLumeEngine* engine;
    bool is_running = false;
    std::optional<platform::HookHandle> hook;

    void start();
    // Unsubscribes, then waits for a replacement under way to end; held presses are dropped.
    void stop();
    void on_key_press(const platform::KeyEvent& event);  // the hook's delivery thread

    // Waits until no replacement is pending and no held press is left (tests, benchmarks).
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The backend (also used by the main window to register the global hotkey).
    platform::KeyboardHook* keyboard() const { return keyboard_.get(); }

private:
    struct _Job {
        int count = 0;
        std::string shortcut;
        std::string replacement;
        std::chrono::steady_clock::time_point matched_at;
    };

    // The rules for one press (mutex_ held). A match becomes the pending job.
    void _handle(const std::string& name);
    void _typing_thread_main();
    // The wait, the edit and the callback of one replacement (mutex_ not held).
    void _replace(const _Job& job);
    // Runs held presses through the rules until none is left or one starts a new job.
    void _drain_held();

    std::shared_ptr<platform::KeyboardHook> keyboard_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<_Job> job_;          // matched, not yet done
    bool replacing_ = false;           // the typing thread works on `job_`
    std::deque<std::string> held_;     // presses that came while a job was pending
    bool subscribed_ = false;          // between start() and stop()
    bool quitting_ = false;
    std::thread typing_thread_;
};
