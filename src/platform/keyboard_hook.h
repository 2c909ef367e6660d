#pragma once
// The global keyboard hook with input synthesis, as the rest of the program sees it.
// Plain C++ (standard library only) so that every backend compiles on its own.
//
// Contract shared by all backends:
// - Key presses (key down) reach subscribed handlers one at a time, in the order they happened,
//   on one dedicated thread: the keyboard hook thread. A handler may block that thread (the
//   listener waits 20 ms and types); presses that arrive meanwhile wait their turn.
// - The hook only observes: it never holds key presses back.
// - Hotkey callbacks run on the same thread.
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
};

// The one place that chooses the backend: Windows -> the Win32 backend; Linux with an X
// display -> the X11 backend; anything else -> a backend that prints one "[Erreur]" line and
// replaces nothing.
std::shared_ptr<KeyboardHook> create_keyboard_hook();

}  // namespace platform
