#pragma once
// A keyboard hook driven by the test: the test "presses" keys, the hook delivers them to the
// subscribed handlers in order on its own thread, exactly as a real backend would, and it
// records every key it is asked to send and every text it is asked to type, with times.
//
// Typical use:
//     auto hook = std::make_shared<platform::ScriptedKeyboardHook>();
//     OrvaLumeEngine engine(hook);
//     engine.start();
//     hook->press_sequence({"'", "shift", "a"});
//     hook->wait_idle();
//     hook->sent_keys();      // {"backspace", "backspace"}
//     hook->typed_texts();    // {"á"}
//
// All operations are thread-safe. Nothing reaches the desktop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/port/key_handlers.h"
#include "core/port/keyboard_hook.h"

namespace platform {

class ScriptedKeyboardHook : public KeyboardHook {
public:
    using Clock = std::chrono::steady_clock;

    // One thing the hook did or was asked to do, in the order it happened.
    struct Action {
        enum class Kind {
            Delivered,  // a key press handed to the handlers (`text` = key name), at delivery
            Sent,       // send(key_name) (`text` = key name)
            Typed,      // write(text) (`text` = the text)
            Hotkey,     // a hotkey callback was called (`text` = the combination)
            EditBegun,  // begin_edit() returned done
            EditEnded,  // end_edit() (`text` = "refused" when it reported so)
        };
        Kind kind;
        std::string text;
        Clock::time_point at;
    };

    ScriptedKeyboardHook();
    ~ScriptedKeyboardHook() override;

    ScriptedKeyboardHook(const ScriptedKeyboardHook&) = delete;
    ScriptedKeyboardHook& operator=(const ScriptedKeyboardHook&) = delete;

    // KeyboardHook
    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    HotkeyResult add_hotkey(const std::string& combination,
                            std::function<void()> callback) override;
    // Returns once every press queued before the call has been delivered (at once on the hook
    // thread itself); then what set_edit_results gave.
    EditResult begin_edit() override;
    bool can_write(const std::string& text) override;
    EditResult end_edit() override;
    bool is_available() const override;
    // True while echo is on (see set_echo).
    bool reports_own_input() const override;
    // What set_focused_application gave; each call is counted (application_queries).
    std::string focused_application() override;
    std::string previous_application() override;

    // --- Driving the hook (any thread) ---

    // The key press this hook reports for `key_name`, as a desktop names its keys: one code
    // point is a character; "shift", "right shift", "ctrl", "right ctrl", "alt", "right alt",
    // "alt gr", "windows", "left windows", "right windows", "caps lock" are modifiers; "space",
    // "enter", "tab", "esc" end a word; "backspace"; "mouse click" and "window change"; a name
    // with a "+" in it is a chord; one code point, "=" and more is a character composed from
    // those ("õ=~o": "õ" from a dead "~" then "o"); any other name is a named key.
    static KeyEvent event_named(const std::string& key_name);

    // Queues one key press; it reaches every handler subscribed at the time of delivery.
    void press(const std::string& key_name);
    void press(const KeyEvent& event);
    // Queues several key presses, delivered in this order.
    void press_sequence(const std::vector<std::string>& key_names);
    // Queues a press of a registered combination; its callback runs on the hook thread.
    // Returns false (and queues nothing) when no callback is registered for it. The
    // combination is compared case-insensitively and without spaces.
    bool trigger_hotkey(const std::string& combination);
    // Waits until every queued press (and every press fed back, see `set_echo`) was handled.
    // Returns false on timeout. Must not be called from the hook thread.
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // When on, what the hook sends and types is reported back to the handlers as key presses
    // (each typed character as one press, after the handler that sent it returns), as the
    // real desktop hooks do. Off by default.
    void set_echo(bool on);
    // Makes can_write() answer false for texts holding `character` (a layout without it),
    // or true again for an empty text.
    void refuse_character(const std::string& character);
    // What the next begin_edit() and end_edit() calls report (done by default), as when the
    // desktop does not answer or refuses the edit's input; `window` is the window they name
    // (out_of_reach).
    void set_edit_results(EditStatus begin, EditStatus end, const std::string& window = {});
    // What the next add_hotkey calls report (registered by default); a combination is kept,
    // and can be triggered, only when registered.
    void set_hotkey_result(HotkeyResult result);
    // Plays the stand-in used where no global hook could be installed (is_available false).
    void set_available(bool available);
    // The application focused_application() names from now on ("" for none), and the one
    // previous_application() names.
    void set_focused_application(const std::string& name);
    void set_previous_application(const std::string& name);

    // --- What happened ---

    std::vector<Action> actions() const;
    std::vector<std::string> sent_keys() const;    // in order
    std::vector<std::string> typed_texts() const;  // in order
    // Send and type actions only, as "send:<key>" and "write:<text>", in order; with
    // `with_edits`, the edits too ("begin", "end", or "refused" for an end that reported so).
    std::vector<std::string> output_log(bool with_edits = false) const;
    std::vector<std::string> hotkeys() const;  // registered combinations, in order
    std::size_t subscriber_count() const;
    // Handles ever returned by subscribe (including ended ones), in order.
    std::vector<HookHandle> handles_issued() const;
    // Messages of exceptions that escaped a handler or a hotkey callback on the hook thread.
    std::vector<std::string> errors() const;
    // How many times focused_application() was asked.
    std::size_t application_queries() const;
    // Forgets the recorded actions and errors (subscriptions and hotkeys stay).
    void clear_record();

    // The id of the hook thread (to check where handlers run).
    std::thread::id thread_id() const { return thread_.get_id(); }

private:
    using Task = std::function<void()>;
    void _post(Task task);
    void _run();
    void _deliver(const KeyEvent& event);
    void _record(Action::Kind kind, const std::string& text);
    static std::string _normalize_combination(const std::string& combination);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    bool echo_ = false;
    std::string refused_;
    EditStatus begin_result_ = EditStatus::done;
    EditStatus end_result_ = EditStatus::done;
    std::string edit_window_;
    HotkeyResult hotkey_result_;
    bool available_ = true;
    std::string focused_application_;
    std::string previous_application_;
    std::size_t application_queries_ = 0;
    KeyHandlers handlers_;
    std::vector<HookHandle> issued_;
    std::vector<std::pair<std::string, std::function<void()>>> hotkeys_;
    std::vector<Action> actions_;
    std::vector<std::string> errors_;
    std::thread thread_;
};

}  // namespace platform
