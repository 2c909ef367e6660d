#pragma once
// The global keyboard hook with input synthesis, as the rest of the program sees it.
// Plain C++ (standard library only) so that every backend compiles on its own.
//
// Contract shared by all backends:
// - Key presses (key down) reach subscribed handlers one at a time, in the order they happened,
//   on the backend's delivery thread, each with its kind (the backend knows what the key is).
//   Handlers return at once: they never wait and never call begin_edit (the listener waits
//   and types on a thread of its own).
// - Besides keys, two events reach the handlers as kinds of their own: a mouse button pressed
//   (KeyEvent::Kind::click) and another window taking the keyboard focus (window_change).
// - The hook only observes: the user's key presses reach the focused application.
// - Hotkey callbacks run on a thread of the backend, never on the caller's.
// - unsubscribe() returns once a call of that handler under way has returned (unless a handler
//   calls it during a delivery). KeyHandlers (key_handlers.h) does all of this.
// - An edit (begin_edit ... end_edit) is what makes a replacement exact under fast typing: see
//   begin_edit.
// - Backends print nothing the user is meant to read about what they were asked to do: they
//   report it (EditResult, HotkeyResult) and the core tells the user. A backend prints only
//   the "[Erreur]" line of a failure caught at the edge of one of its own threads (and the
//   stand-in chosen where there is no hook, the one line that says so).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// A key press as the hook reports it.
struct KeyEvent {
    enum class Kind {
        character,      // a key that typed one character
        modifier,       // Shift, Ctrl, Alt, AltGr, a Windows key or Caps Lock, on its own
        word_end,       // Space, Enter, Tab, Esc
        backspace,      // Backspace
        named_key,      // any other key that types no character: arrows, Delete, F1, a dead key
        chord,          // a key pressed while Ctrl, Alt or a Windows key is held ("ctrl+c")
        click,          // a mouse button pressed
        window_change,  // another window took the keyboard focus
    };
    KeyEvent() = default;
    KeyEvent(Kind kind_, std::string name_, std::string composed_from_ = {})
        : kind(kind_), name(std::move(name_)), composed_from(std::move(composed_from_)) {}

    Kind kind = Kind::named_key;
    // character: the character (one code point, UTF-8). The other kinds: a lowercase name
    // ("shift", "right shift", "alt gr", "caps lock", "space", "enter", "tab", "esc",
    // "backspace", "left", "delete", "f1", "ctrl+c", "mouse click", "window change", ...).
    std::string name;
    // character: what the layout composed the character from, when it took a dead key and a
    // letter (UTF-8: the dead key's own character, then the letter): "õ", from the dead key
    // "~" then "o", is composed from "~o". The shortcuts see those characters; the
    // application shows (and a Backspace erases) the one character `name`. Empty otherwise.
    std::string composed_from;

    // Space ends a word, and is a character in the text all the same.
    bool is_space() const { return kind == Kind::word_end && name == "space"; }
    bool operator==(const KeyEvent&) const = default;
};

// The names of the two events that are not keys.
inline constexpr const char* MOUSE_CLICK = "mouse click";
inline constexpr const char* WINDOW_CHANGE = "window change";

using KeyHandler = std::function<void(const KeyEvent&)>;
using HookHandle = std::uint64_t;

// Thrown by unsubscribe() for a handle the hook does not know.
class HandleNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What came of (a step of) an edit, as the backend reports it; the listener tells the user.
// (Not "Status": Xlib defines that word as a macro.)
enum class EditStatus {
    done,
    // The backend could not make sure of the edit in time (X11: the server did not answer the
    // marker); nothing was done.
    no_answer,
    // The system refused the edit's input as a whole (Windows: SendInput, as for the window of
    // a program run as administrator); nothing of it was typed.
    refused,
    // No edit can be made any more (the connection to the desktop is gone); nothing done.
    unavailable,
    // Another program holds the keyboard (a screen locker, a password prompt): the keys are
    // its own, and nothing was done.
    keyboard_grabbed,
    // The edit outlived the time the backend lets it hold the desktop (X11: 50 ms) and was
    // ended; part of it may have reached the application.
    interrupted,
    // The focused window is out of this program's reach, and would drop the edit's input
    // without a word (Windows: a program started as administrator, or the secure desktop);
    // nothing was done.
    out_of_reach,
};

struct EditResult {
    EditStatus status = EditStatus::done;
    // out_of_reach: the window it concerns, as the backend tells windows apart (the same text
    // for the same window, another for another).
    std::string window;

    bool ok() const { return status == EditStatus::done; }
};

// What came of add_hotkey.
enum class HotkeyStatus {
    registered,
    invalid,      // the combination's text names no key (or no modifier) the backend knows
    taken,        // the system did not let it be registered (another program holds it?)
    unavailable,  // the backend registers no hotkey at all
};

struct HotkeyResult {
    HotkeyStatus status = HotkeyStatus::registered;
    std::string reason;  // taken: the system's own words (UTF-8), when it gives them

    bool ok() const { return status == HotkeyStatus::registered; }
};

// What a backend noticed on one of its own threads that the user may need to hear of. The
// backend reports it through the handler the engine sets (set_notice_handler); the core
// prints the line.
struct BackendNotice {
    enum class Kind {
        // Observation had stopped behind the program's back (the system removed the hook, the
        // connection that reports the keys ended) and has been set up again.
        hook_restored,
        // Observation stopped and could not be set up again: no key is seen any more.
        hook_lost,
    };
    Kind kind = Kind::hook_restored;
    std::string detail;  // the system's own words (UTF-8), when it gives them
};

using NoticeHandler = std::function<void(const BackendNotice&)>;

class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;

    // 1. Subscribe a handler to key presses; returns its handle.
    virtual HookHandle subscribe(KeyHandler handler) = 0;
    // 2. End a subscription. Throws HandleNotFound for an unknown handle.
    virtual void unsubscribe(HookHandle handle) = 0;
    // 3. Press and release a named key ("backspace") in the focused window.
    virtual void send(const std::string& key_name) = 0;
    // 4. Type each character of a UTF-8 text, also characters the layout has no key for.
    virtual void write(const std::string& text) = 0;
    // 5. Call `callback` whenever the combination (text such as "ctrl+shift+e") is pressed.
    virtual HotkeyResult add_hotkey(const std::string& combination,
                                    std::function<void()> callback) = 0;

    // An edit of the focused application's text, made off the delivery thread.
    // begin_edit(): when it returns true, every key press that reached the focused application
    // so far has been handed to the handlers, and until end_edit() what send() and write()
    // produce reaches the application right behind those presses, before anything typed
    // later; modifiers the user holds are released for the edit and pressed again after it.
    // Not done: no such edit can be made now, and nothing then needs ending.
    // Backends that type nothing need no edit: the defaults say done and do nothing.
    virtual EditResult begin_edit() { return {}; }
    // Whether `text` can be typed whole by the next write() of the edit (what it needs is
    // made ready now). When false, nothing should be erased for it.
    virtual bool can_write(const std::string& /*text*/) { return true; }
    // Ends the edit begun last. Not done: what the edit sent and wrote did not reach the
    // application (the text is as the user left it).
    virtual EditResult end_edit() { return {}; }

    // --- What the backend can tell of the desktop. The defaults suit a backend that cannot. ---

    // Whether key presses are observed at all. False for the stand-in used where no global hook
    // could be installed, so that the control panel can say so instead of showing "ACTIVÉ".
    virtual bool is_available() const { return true; }
    // Whether the backend reports its own send() and write() back to the handlers as key
    // presses. The user's Backspace cannot then be told from the listener's own, so the undo
    // of a replacement is not offered.
    virtual bool reports_own_input() const { return false; }
    // The application that has the keyboard focus now, as the list of excluded applications
    // names it: on X11 the class of the focused window (WM_CLASS), on Windows the file name of
    // the foreground window's process ("mstsc.exe"). Empty when it cannot be told (no focused
    // window, a window without a class). Called by the listener on its typing thread when a
    // shortcut matches, before begin_edit; kept cheap while the focus stays on one window.
    virtual std::string focused_application() { return {}; }
    // The application that had the focus most recently before this program's own windows (the
    // one the user left to open the control panel), named as above; empty when unknown. Called
    // on the GUI thread.
    virtual std::string previous_application() { return {}; }

    // Where the backend reports what it notices on its own threads (BackendNotice). Set once,
    // by the engine, before the first subscription; called on a thread of the backend, and
    // never after the backend is destroyed. Backends that notice nothing ignore it.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): backends keep it (by move)
    virtual void set_notice_handler(NoticeHandler /*handler*/) {}
};

// A key pressed while Ctrl, Alt or the Windows key is held: named "ctrl+", "alt+",
// "windows+" (in that order) before the key's own name ("ctrl+c", "ctrl+alt+delete"). A chord
// never types a character.
inline KeyEvent chord(bool ctrl, bool alt, bool windows, const std::string& key) {
    std::string name;
    if (ctrl)
        name += "ctrl+";
    if (alt)
        name += "alt+";
    if (windows)
        name += "windows+";
    return {KeyEvent::Kind::chord, name + key};
}

// The one place that chooses the backend: Windows -> the Win32 backend; Linux with an X
// display -> the X11 backend; anything else -> a backend that prints one "[Erreur]" line and
// replaces nothing.
std::shared_ptr<KeyboardHook> create_keyboard_hook();

}  // namespace platform
