#pragma once
// The global keyboard hook with input synthesis, as the rest of the program sees it.
// Plain C++ (standard library only) so that every backend compiles on its own.
//
// Contract shared by all backends:
// - Key presses (key down) reach subscribed handlers one at a time, in the order they happened,
//   on the backend's delivery thread. Handlers return at once: they never wait and never call
//   begin_edit (the listener waits and types on a thread of its own).
// - Besides keys, two events reach the handlers under names of their own: "mouse click" (a
//   mouse button pressed) and "window change" (another window took the keyboard focus).
// - The hook only observes: the user's key presses reach the focused application.
// - Hotkey callbacks run on a thread of the backend, never on the caller's.
// - unsubscribe() returns once a call of that handler under way has returned (unless it is
//   called from the delivery thread itself).
// - An edit (begin_edit ... end_edit) is what makes a replacement exact under fast typing: see
//   begin_edit.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// A key press as the hook reports it. `name` is the character the key produced (one code
// point, UTF-8) or a lowercase name of more than one character ("shift", "right shift", "ctrl",
// "right ctrl", "alt", "alt gr", "windows", "left windows", "caps lock", "space", "enter", "tab",
// "esc", "backspace", "left", "delete", "f1", ...).
struct KeyEvent {
    std::string name;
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
    //    Returns false when the combination could not be registered (a warning line is printed).
    virtual bool add_hotkey(const std::string& combination, std::function<void()> callback) = 0;

    // An edit of the focused application's text, made off the delivery thread.
    // begin_edit(): when it returns true, every key press that reached the focused application
    // so far has been handed to the handlers, and until end_edit() what send() and write()
    // produce reaches the application right behind those presses, before anything typed
    // later; modifiers the user holds are released for the edit and pressed again after it.
    // Returns false when no such edit can be made now (nothing then needs ending).
    // Backends that type nothing need no edit: the defaults say yes and do nothing.
    virtual bool begin_edit() { return true; }
    // Whether `text` can be typed whole by the next write() of the edit (what it needs is
    // made ready now). When false, nothing should be erased for it.
    virtual bool can_write(const std::string& /*text*/) { return true; }
    virtual void end_edit() {}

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
};

// The chord name of a key pressed while Ctrl, Alt or the Windows key is held: "ctrl+",
// "alt+", "windows+" (in that order) before the key's own name ("ctrl+c", "ctrl+alt+delete").
// A chord never types a character, so the listener treats it like any other named key.
inline std::string chord_name(bool ctrl, bool alt, bool windows, const std::string& key) {
    std::string name;
    if (ctrl)
        name += "ctrl+";
    if (alt)
        name += "alt+";
    if (windows)
        name += "windows+";
    return name + key;
}

// The one place that chooses the backend: Windows -> the Win32 backend; Linux with an X
// display -> the X11 backend; anything else -> a backend that prints one "[Erreur]" line and
// replaces nothing.
std::shared_ptr<KeyboardHook> create_keyboard_hook();

}  // namespace platform
