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
//
// Undo. The listener remembers the last replacement it typed until any other press, click or
// change of window arrives (modifiers alone do not count). A Backspace that comes first, with
// `undo_with_backspace` on (default true), puts the shortcut back: the user's own Backspace has
// already reached the application and erased the replacement's last character (hooks only
// observe), so an edit on the typing thread erases what is left of it and types the shortcut
// as it was typed. The buffer stays empty, so the shortcut does not fire again at once.
//
// Excluded applications. When a shortcut matches, the typing thread asks the backend which
// application has the focus (before the wait); while it is on `excluded_apps`, nothing is
// erased or typed. An empty list asks nothing.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/port/keyboard_hook.h"

class OrvaLumeEngine;
class ReplacementCallback;

// The applications where replacement pauses: the setting `excluded_apps`, a list of names as
// the backend gives them (platform::KeyboardHook::focused_application).
namespace excluded_apps {

// The shipped list, with the names of both systems: Windows names end in ".exe" (the program's
// file), Linux ones do not (a window class). The defaults file holds the same one.
const std::vector<std::string>& default_list();
// default_list() as the setting's JSON value.
nlohmann::ordered_json default_setting();
// The names of `names` that this system's build uses: on Windows those ending in ".exe",
// elsewhere the others.
std::vector<std::string> for_this_system(const std::vector<std::string>& names);
// The names a value of the setting holds: its texts, blanks around them removed, empty ones
// and other values skipped. Anything but an array holds none. The shipped list itself (as a
// user who never changed it has it) gives this system's names only (for_this_system); a list
// the user edited is taken as it is.
std::vector<std::string> from_setting(const nlohmann::ordered_json& value);
// The list as the setting stores it (an array of texts).
nlohmann::ordered_json to_setting(const std::vector<std::string>& names);
// Whether two names are the same application: without regard to case, and with or without a
// trailing ".exe" on either side ("MSTSC" is "mstsc.exe").
bool same_application(const std::string& a, const std::string& b);
// Whether `application` is on `list`. An empty name is on no list.
bool contains(const std::vector<std::string>& list, const std::string& application);

}  // namespace excluded_apps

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

    // Called on the typing thread after an undo, with (shortcut, replacement): the shortcut is
    // back in the application. Assigned like the engine's replacement callback (safe against a
    // concurrent call); absent means nothing is called.
    ReplacementCallback& on_undo_callback() { return *undo_callback_; }

private:
    struct _Job {
        enum class Kind {
            replace,
            undo
        };
        Kind kind = Kind::replace;
        // replace: the shortcut's characters to erase; undo: the replacement's characters
        // still in the application.
        int count = 0;
        std::string shortcut;
        std::string replacement;
        std::chrono::steady_clock::time_point matched_at;
    };
    struct _Done {
        std::string shortcut;
        std::string replacement;
    };

    // The rules for one press (mutex_ held). A match or an undo becomes the pending job.
    void _handle(const std::string& name);
    void _typing_thread_main();
    // The wait, the edit and the callback of one job (mutex_ not held).
    void _replace(const _Job& job);
    void _undo(const _Job& job);
    // The job's wait, then an edit that erases its `count` characters and types `text`; false
    // when nothing was done (no edit possible, or as _erase_and_type).
    bool _wait_and_edit(const _Job& job, const std::string& text, const char* refused_line);
    // Inside an edit: erases `count` characters and types `text`, each with the characters
    // typed since the job's key (they are in the application behind it). False when a key
    // other than a plain character came meanwhile, or `text` cannot be typed (then
    // `refused_line` is printed): nothing done.
    bool _erase_and_type(int count, const std::string& text, const char* refused_line);
    // Whether the application that has the focus is on `excluded_apps`.
    bool _in_excluded_application();
    // Runs held presses through the rules until none is left or one starts a new job.
    void _drain_held();

    std::shared_ptr<platform::KeyboardHook> keyboard_;
    std::unique_ptr<ReplacementCallback> undo_callback_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<_Job> job_;       // matched, not yet done
    std::optional<_Done> last_;     // the last replacement, until another press
    bool replacing_ = false;        // the typing thread works on `job_`
    std::deque<std::string> held_;  // presses that came while a job was pending
    bool subscribed_ = false;       // between start() and stop()
    bool quitting_ = false;
    std::thread typing_thread_;
};
