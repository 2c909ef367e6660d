#pragma once
// The keyboard listener: subscribes the key handler to the global keyboard hook while
// replacement is on, feeds typed characters to the shortcut buffer and, on a match, erases the
// shortcut and types the replacement.
#include <memory>
#include <optional>

#include "platform/keyboard_hook.h"

class OrvaLumeEngine;

class KeyboardListener {
public:
    KeyboardListener(OrvaLumeEngine* engine, std::shared_ptr<platform::KeyboardHook> keyboard);

    OrvaLumeEngine* engine;
    bool is_running = false;
    std::optional<platform::HookHandle> hook;

    void start();
    void stop();
    void on_key_press(const platform::KeyEvent& event);  // hook thread

    // The backend (also used by the main window to register the global hotkey).
    platform::KeyboardHook* keyboard() const { return keyboard_.get(); }

private:
    std::shared_ptr<platform::KeyboardHook> keyboard_;
};
