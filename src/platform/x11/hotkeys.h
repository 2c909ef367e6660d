#pragma once
// Global hotkeys for the X11 backend: passive grabs of a key with its modifiers on the root
// window, on the record thread's xcb connection. Used on the record thread only.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class Keymap;

class Hotkeys {
public:
    struct Combination {
        uint16_t modifiers = 0;  // core modifier mask
        uint32_t keysym = 0;     // lower case
    };
    // "ctrl+shift+e" and the like; no value for a text that names no combination.
    static std::optional<Combination> parse(const std::string& text);

    Hotkeys(xcb_connection_t* connection, xcb_window_t root);
    // Grabs the combination on its key code; kept even when not grabbed (another client holds
    // it, or no key gives its keysym), so that a later keymap can still grab it.
    bool add(const Combination& combination, std::function<void()> callback, const Keymap& keymap);
    // The keymap changed: grabs each combination on its new key code.
    void regrab(const Keymap& keymap);
    // The callbacks of the combinations that a key press of ours (a grabbed one) matches.
    std::vector<std::function<void()>> matching(xcb_keycode_t keycode, uint16_t state) const;
    void ungrab_all();

private:
    struct Entry {
        Combination combination;
        xcb_keycode_t keycode = 0;  // 0 when not grabbed
        std::function<void()> callback;
    };
    bool _grab(Entry& hotkey, xcb_keycode_t keycode);
    void _ungrab(Entry& hotkey);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::vector<Entry> hotkeys_;
};

}  // namespace platform::x11
