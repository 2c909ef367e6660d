#pragma once
// The X11 keyboard hook.
//
// Observing: the RECORD extension, on two connections of the backend's own (control and data),
// read by a dedicated thread (the record thread). Key codes and modifier state become key
// names with libxkbcommon (the server's keymap, through xkbcommon-x11) and the locale's compose
// table, so that a dead key followed by a letter is reported as the one character shown.
// Presses are handed to a second thread, the keyboard hook thread, which runs the handlers one
// at a time, in order, and the hotkey callbacks.
//
// Typing: XTEST. Backspace and the other named keys by their real key codes; each character
// through a spare key code that the backend maps to the character's keysym (Latin-1 keysyms for
// U+0020-U+00FF, Unicode keysyms beyond). Mappings are kept in a pool and reused; they are given
// back after a second without typing and when the backend is destroyed. Caps Lock is unlocked
// and held modifiers are released while typing, and put back afterwards; which keys are held
// and whether Caps Lock is on are followed from the RECORD stream and XKB's state events, so
// typing needs no round trip to the server.
//
// The backend's own synthetic presses come back through RECORD; they are recognised (by key
// code, in order) and not reported to the handlers, so a replacement never feeds itself.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard_hook.h"

namespace platform::x11 {

class X11KeyboardHook : public KeyboardHook {
public:
    // Opens the connections to `display_name` (null: $DISPLAY) and starts both threads; returns
    // once the RECORD stream is live. Throws std::runtime_error with a French reason when the
    // display cannot be opened or lacks RECORD or XTEST.
    explicit X11KeyboardHook(const char* display_name = nullptr);
    // Stops both threads and gives every borrowed key code back.
    ~X11KeyboardHook() override;

    X11KeyboardHook(const X11KeyboardHook&) = delete;
    X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    bool add_hotkey(const std::string& combination, std::function<void()> callback) override;

    // The key codes that currently hold one of the backend's character mappings.
    std::vector<int> borrowed_keycodes() const;
    // Gives every borrowed key code back now. Also done after `restore_delay` without typing,
    // when the last subscriber leaves and when the backend is destroyed.
    void restore_keycodes();
    // How long the pool of mappings outlives the last typing (default one second).
    void set_restore_delay(std::chrono::milliseconds delay);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The X11 backend for $DISPLAY, or null (with the French reason in `reason`) when there is no
// display or it lacks what the backend needs.
std::shared_ptr<KeyboardHook> create_keyboard_hook(std::string* reason = nullptr);

// The key name for a keysym and the text xkbcommon produced for it (exposed for tests):
// the produced character when it is one printable character, else a lowercase name.
std::string key_name_for(std::uint32_t keysym, const std::string& produced_utf8);

}  // namespace platform::x11
