#pragma once
// The backend used where no global keyboard hook is available: it accepts subscriptions, never
// reports a key press and types nothing, so the program runs on without replacement.
#include <string>

#include "core/port/key_handlers.h"
#include "core/port/keyboard_hook.h"

namespace platform {

class UnsupportedKeyboardHook : public KeyboardHook {
public:
    // Prints the one "[Erreur]" line that says replacement is unavailable. `reason` (French,
    // may be empty) is appended to it in parentheses.
    explicit UnsupportedKeyboardHook(const std::string& reason = {});

    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    // Nothing can be registered: unavailable.
    HotkeyResult add_hotkey(const std::string& combination,
                            std::function<void()> callback) override;
    // False: the control panel says that replacement cannot work here.
    bool is_available() const override { return false; }

    // The line printed at construction.
    static std::string message(const std::string& reason);

private:
    KeyHandlers handlers_;  // never called
};

}  // namespace platform
