#pragma once
// Key names for the X11 backend: the server's keymap through libxkbcommon and the locale's
// compose table, so that a key press is named by the character the focused application shows
// for it. Used on the record thread only (not thread-safe).
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/port/keyboard_hook.h"

namespace platform::x11 {

class Keymap {
public:
    Keymap() = default;
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // Asks the server for XKB and the core keyboard's keymap; loads the compose table of the
    // locale. False when the server has no XKB.
    bool setup(xcb_connection_t* connection, uint8_t* xkb_event_base);
    // Loads the server's keymap again (after a mapping change); false keeps the old one.
    bool reload(xcb_connection_t* connection);

    // A key press with the core state `state` (modifiers and group), as the handlers get it.
    // A key held with Ctrl, Alt or the Windows key is a chord ("ctrl+c"); a dead key starts a
    // sequence (a named key, after its keysym); the key that completes it is the composed
    // character (composed from the dead key's own character and the letter, when a dead key
    // and a letter made it); a key that cancels it is itself. No value for a key with no
    // symbol.
    std::optional<KeyEvent> event_of(xcb_keycode_t keycode, uint16_t state);

    // The key code whose first level gives `keysym`; 0 when none.
    xcb_keycode_t keycode_for(xkb_keysym_t keysym) const;

private:
    // What the dead key `dead` types on its own (followed by Space, in the compose table): "^"
    // for dead_circumflex; empty when the table has no such sequence.
    const std::string& _dead_key_character(xkb_keysym_t dead);

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* compose_table_ = nullptr;
    xkb_compose_state* compose_state_ = nullptr;
    int32_t device_id_ = -1;
    // The dead key that began the compose sequence under way, while it is its only key.
    xkb_keysym_t sequence_dead_key_ = XKB_KEY_NoSymbol;
    std::unordered_map<xkb_keysym_t, std::string> dead_key_characters_;
};

// The name of a keysym and the text xkbcommon produced for it (exposed for tests): the
// produced character when it is one printable character, else a lowercase name.
std::string key_name_for(std::uint32_t keysym, const std::string& produced_utf8);
// The key press of that keysym and text: a character, or a key of the kind its keysym says.
KeyEvent key_event_for(std::uint32_t keysym, const std::string& produced_utf8);

// Keysym of a key name given to send() or used in a hotkey ("backspace", "e", "f5", ...).
std::optional<std::uint32_t> keysym_for_name(const std::string& name);

// Whether a keysym is a modifier or lock key (Shift, Control, Alt, Super, AltGr, Caps Lock,
// Num Lock...): held with Ctrl, it is no chord.
bool is_modifier_keysym(std::uint32_t keysym);

}  // namespace platform::x11
