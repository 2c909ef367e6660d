#include "platform/x11/keymap.h"

#include <X11/X.h>
// xcb/xkb.h uses a C++ keyword as a member name.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/utf8.h"
#include "core/port/keyboard_hook.h"

namespace platform::x11 {

namespace {

std::string _lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string _trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Names of the keys that do not produce a character (or whose character is not their name).
const std::unordered_map<std::uint32_t, const char*>& _named_keysyms() {
    static const std::unordered_map<std::uint32_t, const char*> table = {
        {XKB_KEY_Shift_L, "shift"},
        {XKB_KEY_Shift_R, "right shift"},
        {XKB_KEY_Control_L, "ctrl"},
        {XKB_KEY_Control_R, "right ctrl"},
        {XKB_KEY_Alt_L, "alt"},
        {XKB_KEY_Meta_L, "alt"},
        {XKB_KEY_Alt_R, "right alt"},
        {XKB_KEY_Meta_R, "right alt"},
        {XKB_KEY_ISO_Level3_Shift, "alt gr"},
        {XKB_KEY_Mode_switch, "alt gr"},
        {XKB_KEY_ISO_Level5_Shift, "level5 shift"},
        {XKB_KEY_Super_L, "left windows"},
        {XKB_KEY_Super_R, "right windows"},
        {XKB_KEY_Hyper_L, "left windows"},
        {XKB_KEY_Hyper_R, "right windows"},
        {XKB_KEY_Caps_Lock, "caps lock"},
        {XKB_KEY_Shift_Lock, "caps lock"},
        {XKB_KEY_Num_Lock, "num lock"},
        {XKB_KEY_Scroll_Lock, "scroll lock"},
        {XKB_KEY_space, "space"},
        {XKB_KEY_KP_Space, "space"},
        {XKB_KEY_Return, "enter"},
        {XKB_KEY_KP_Enter, "enter"},
        {XKB_KEY_ISO_Enter, "enter"},
        {XKB_KEY_Tab, "tab"},
        {XKB_KEY_ISO_Left_Tab, "tab"},
        {XKB_KEY_KP_Tab, "tab"},
        {XKB_KEY_Escape, "esc"},
        {XKB_KEY_BackSpace, "backspace"},
        {XKB_KEY_Delete, "delete"},
        {XKB_KEY_KP_Delete, "delete"},
        {XKB_KEY_Insert, "insert"},
        {XKB_KEY_KP_Insert, "insert"},
        {XKB_KEY_Home, "home"},
        {XKB_KEY_KP_Home, "home"},
        {XKB_KEY_End, "end"},
        {XKB_KEY_KP_End, "end"},
        {XKB_KEY_Prior, "page up"},
        {XKB_KEY_KP_Prior, "page up"},
        {XKB_KEY_Next, "page down"},
        {XKB_KEY_KP_Next, "page down"},
        {XKB_KEY_Left, "left"},
        {XKB_KEY_KP_Left, "left"},
        {XKB_KEY_Right, "right"},
        {XKB_KEY_KP_Right, "right"},
        {XKB_KEY_Up, "up"},
        {XKB_KEY_KP_Up, "up"},
        {XKB_KEY_Down, "down"},
        {XKB_KEY_KP_Down, "down"},
        {XKB_KEY_Print, "print screen"},
        {XKB_KEY_Pause, "pause"},
        {XKB_KEY_Break, "break"},
        {XKB_KEY_Menu, "menu"},
        {XKB_KEY_Clear, "clear"},
        {XKB_KEY_KP_Begin, "clear"},
    };
    return table;
}

// The kind of a key that types no character, by its keysym.
KeyEvent::Kind _kind_of(std::uint32_t sym) {
    switch (sym) {
        case XKB_KEY_space:
        case XKB_KEY_KP_Space:
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_ISO_Enter:
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab:
        case XKB_KEY_KP_Tab:
        case XKB_KEY_Escape:
            return KeyEvent::Kind::word_end;
        case XKB_KEY_BackSpace:
            return KeyEvent::Kind::backspace;
        case XKB_KEY_Num_Lock:
            return KeyEvent::Kind::named_key;  // a lock that changes no letter
        default:
            return is_modifier_keysym(sym) ? KeyEvent::Kind::modifier : KeyEvent::Kind::named_key;
    }
}

// The key's own name inside a chord: its character in lower case, or its name.
std::string _chord_key(xkb_keysym_t sym) {
    const xkb_keysym_t lower = xkb_keysym_to_lower(sym);
    const std::uint32_t cp = xkb_keysym_to_utf32(lower);
    if (cp >= 0x21 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) &&
        _named_keysyms().count(lower) == 0)
        return utf8::encode(std::u32string(1, static_cast<char32_t>(cp)));
    return key_name_for(lower, {});
}

bool _is_dead_keysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_longsolidusoverlay;
}

}  // namespace

bool is_modifier_keysym(std::uint32_t sym) {
    switch (sym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
        case XKB_KEY_Hyper_L:
        case XKB_KEY_Hyper_R:
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_Mode_switch:
        case XKB_KEY_ISO_Level5_Shift:
        case XKB_KEY_Caps_Lock:
        case XKB_KEY_Shift_Lock:
        case XKB_KEY_Num_Lock:
            return true;
        default:
            return false;
    }
}

std::string key_name_for(std::uint32_t keysym, const std::string& produced_utf8) {
    const auto& table = _named_keysyms();
    if (auto it = table.find(keysym); it != table.end())
        return it->second;
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return "f" + std::to_string(keysym - XKB_KEY_F1 + 1);
    const std::u32string cps = utf8::decode(produced_utf8);
    if (cps.size() == 1 && cps[0] >= 0x20 && cps[0] != 0x7F && !(cps[0] >= 0x80 && cps[0] < 0xA0) &&
        cps[0] != 0xFFFD)
        return produced_utf8;
    char buf[64] = {};
    if (xkb_keysym_get_name(keysym, buf, sizeof buf) > 0) {
        std::string name = _lower(buf);
        if (utf8::length(name) > 1)
            return name;
    }
    return "unknown";
}

KeyEvent key_event_for(std::uint32_t keysym, const std::string& produced_utf8) {
    std::string name = key_name_for(keysym, produced_utf8);
    if (_named_keysyms().count(keysym) == 0 && utf8::length(name) == 1)
        return {KeyEvent::Kind::character, std::move(name)};
    return {_kind_of(keysym), std::move(name)};
}

std::optional<std::uint32_t> keysym_for_name(const std::string& raw) {
    const std::string name = _lower(_trim(raw));
    static const std::unordered_map<std::string, std::uint32_t> aliases = {
        {"backspace", XKB_KEY_BackSpace},
        {"enter", XKB_KEY_Return},
        {"return", XKB_KEY_Return},
        {"tab", XKB_KEY_Tab},
        {"esc", XKB_KEY_Escape},
        {"escape", XKB_KEY_Escape},
        {"space", XKB_KEY_space},
        {"delete", XKB_KEY_Delete},
        {"del", XKB_KEY_Delete},
        {"insert", XKB_KEY_Insert},
        {"home", XKB_KEY_Home},
        {"end", XKB_KEY_End},
        {"page up", XKB_KEY_Prior},
        {"page down", XKB_KEY_Next},
        {"left", XKB_KEY_Left},
        {"right", XKB_KEY_Right},
        {"up", XKB_KEY_Up},
        {"down", XKB_KEY_Down},
        {"caps lock", XKB_KEY_Caps_Lock},
        {"shift", XKB_KEY_Shift_L},
        {"right shift", XKB_KEY_Shift_R},
        {"ctrl", XKB_KEY_Control_L},
        {"right ctrl", XKB_KEY_Control_R},
        {"alt", XKB_KEY_Alt_L},
        {"alt gr", XKB_KEY_ISO_Level3_Shift},
        {"windows", XKB_KEY_Super_L},
        {"left windows", XKB_KEY_Super_L},
        {"right windows", XKB_KEY_Super_R},
    };
    if (auto it = aliases.find(name); it != aliases.end())
        return it->second;
    const std::u32string cps = utf8::decode(name);
    if (cps.size() == 1 && cps[0] != 0xFFFD)
        return xkb_utf32_to_keysym(cps[0]);
    if (name.size() >= 2 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 35)
            return XKB_KEY_F1 + static_cast<std::uint32_t>(n - 1);
    }
    const xkb_keysym_t sym = xkb_keysym_from_name(raw.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym != XKB_KEY_NoSymbol)
        return sym;
    return std::nullopt;
}

Keymap::~Keymap() {
    if (compose_state_)
        xkb_compose_state_unref(compose_state_);
    if (compose_table_)
        xkb_compose_table_unref(compose_table_);
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (context_)
        xkb_context_unref(context_);
}

bool Keymap::setup(xcb_connection_t* connection, uint8_t* xkb_event_base) {
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, xkb_event_base, nullptr))
        return false;
    device_id_ = xkb_x11_get_core_keyboard_device_id(connection);
    if (device_id_ < 0)
        return false;
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_)
        return false;
    // Keymap changes (a new layout, another program's mapping) reach the record thread.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                               XCB_XKB_MAP_PART_MODIFIER_MAP |
                               XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                               XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection, static_cast<xcb_xkb_device_spec_t>(device_id_), events, 0,
                          events, map_parts, map_parts, nullptr);
    if (!reload(connection))
        return false;

    const char* locale = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    for (const char* candidate : {locale, "C.UTF-8", "en_US.UTF-8"}) {
        if (!candidate)
            continue;
        compose_table_ =
            xkb_compose_table_new_from_locale(context_, candidate, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (compose_table_)
            break;
    }
    if (compose_table_)
        compose_state_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
    return true;
}

bool Keymap::reload(xcb_connection_t* connection) {
    xkb_keymap* km = xkb_x11_keymap_new_from_device(context_, connection, device_id_,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km)
        return false;
    xkb_state* s = xkb_state_new(km);
    if (!s) {
        xkb_keymap_unref(km);
        return false;
    }
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    keymap_ = km;
    state_ = s;
    return true;
}

std::optional<KeyEvent> Keymap::event_of(xcb_keycode_t keycode, uint16_t core_state) {
    if (!state_)
        return std::nullopt;
    // Core state: the eight real modifiers in bits 0-7 (xkbcommon's first eight modifier
    // indices), the layout group in bits 13-14.
    xkb_state_update_mask(state_, core_state & 0xFF, 0, 0, 0, 0, (core_state >> 13) & 0x3);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;

    const bool ctrl = core_state & ControlMask, alt = core_state & Mod1Mask,
               windows = core_state & Mod4Mask;
    if ((ctrl || alt || windows) && !is_modifier_keysym(sym)) {
        // Shortcuts of the applications type nothing, and end a compose sequence.
        if (compose_state_)
            xkb_compose_state_reset(compose_state_);
        return chord(ctrl, alt, windows, _chord_key(sym));
    }

    // Every key goes through the compose state as it goes through the application's: a
    // Space, Enter, Escape or Backspace after a dead key completes or cancels the sequence.
    const bool first_of_sequence =
        compose_state_ && xkb_compose_state_get_status(compose_state_) != XKB_COMPOSE_COMPOSING;
    if (compose_state_ &&
        xkb_compose_state_feed(compose_state_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_state_)) {
            case XKB_COMPOSE_COMPOSING: {
                sequence_dead_key_ =
                    first_of_sequence && _is_dead_keysym(sym) ? sym : XKB_KEY_NoSymbol;
                char buf[64] = {};
                xkb_keysym_get_name(sym, buf, sizeof buf);
                std::string name = _lower(buf);
                return KeyEvent{KeyEvent::Kind::named_key,
                                utf8::length(name) > 1 ? name : std::string("dead key")};
            }
            case XKB_COMPOSE_COMPOSED: {
                char buf[64] = {};
                xkb_compose_state_get_utf8(compose_state_, buf, sizeof buf);
                xkb_compose_state_reset(compose_state_);
                const std::string text = buf;
                const xkb_keysym_t dead = std::exchange(sequence_dead_key_, XKB_KEY_NoSymbol);
                // One character is reported as such; anything else is no single character.
                if (utf8::length(text) != 1)
                    return KeyEvent{KeyEvent::Kind::named_key, "compose"};
                KeyEvent event{KeyEvent::Kind::character, text};
                // A dead key then a letter: the shortcuts see the dead key's character and
                // the letter (a dead key then Space is the dead key's character alone).
                const std::uint32_t letter = xkb_keysym_to_utf32(sym);
                if (dead != XKB_KEY_NoSymbol && letter > 0x20 && letter != 0x7F)
                    if (const std::string& own = _dead_key_character(dead); !own.empty())
                        event.composed_from = own + utf8::encode(std::u32string(1, letter));
                return event;
            }
            case XKB_COMPOSE_CANCELLED:
                // The application lets the cancelling key through as itself.
                xkb_compose_state_reset(compose_state_);
                sequence_dead_key_ = XKB_KEY_NoSymbol;
                break;
            case XKB_COMPOSE_NOTHING:
                break;
        }
    }
    char buf[64] = {};
    xkb_state_key_get_utf8(state_, keycode, buf, sizeof buf);
    return key_event_for(sym, buf);
}

const std::string& Keymap::_dead_key_character(xkb_keysym_t dead) {
    const auto known = dead_key_characters_.find(dead);
    if (known != dead_key_characters_.end())
        return known->second;
    std::string own;
    if (xkb_compose_state* scratch =
            compose_table_ ? xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS)
                           : nullptr) {
        xkb_compose_state_feed(scratch, dead);
        xkb_compose_state_feed(scratch, XKB_KEY_space);
        if (xkb_compose_state_get_status(scratch) == XKB_COMPOSE_COMPOSED) {
            char buf[16] = {};
            xkb_compose_state_get_utf8(scratch, buf, sizeof buf);
            if (utf8::length(buf) == 1 && static_cast<unsigned char>(buf[0]) > 0x20)
                own = buf;
        }
        xkb_compose_state_unref(scratch);
    }
    return dead_key_characters_.emplace(dead, std::move(own)).first->second;
}

xcb_keycode_t Keymap::keycode_for(xkb_keysym_t sym) const {
    if (!keymap_)
        return 0;
    const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t hi = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t kc = lo; kc <= hi && kc < 256; ++kc) {
        if (xkb_keymap_num_layouts_for_key(keymap_, kc) == 0)
            continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms);
        for (int i = 0; i < n; ++i)
            if (syms[i] == sym)
                return static_cast<xcb_keycode_t>(kc);
    }
    return 0;
}

}  // namespace platform::x11
