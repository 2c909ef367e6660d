#include "platform/x11/hotkeys.h"

#include <X11/X.h>

#include <cctype>
#include <cstdlib>

#include "platform/x11/keymap.h"

namespace platform::x11 {

namespace {

// Caps Lock and Num Lock may be on or off: each grab is made for the four combinations.
constexpr uint16_t LOCK_VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::string _trimmed_lower(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<Hotkeys::Combination> Hotkeys::parse(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const auto plus = text.find('+', pos);
        parts.push_back(_trimmed_lower(
            text.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos)));
        if (plus == std::string::npos)
            break;
        pos = plus + 1;
    }
    if (parts.empty() || parts.back().empty())
        return std::nullopt;
    Combination combination;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "ctrl" || p == "control" || p == "right ctrl")
            combination.modifiers |= ControlMask;
        else if (p == "shift" || p == "right shift" || p == "maj")
            combination.modifiers |= ShiftMask;
        else if (p == "alt")
            combination.modifiers |= Mod1Mask;
        else if (p == "windows" || p == "left windows" || p == "super" || p == "win")
            combination.modifiers |= Mod4Mask;
        else if (p == "alt gr")
            combination.modifiers |= Mod5Mask;
        else
            return std::nullopt;
    }
    const auto sym = keysym_for_name(parts.back());
    if (!sym)
        return std::nullopt;
    combination.keysym = xkb_keysym_to_lower(*sym);
    return combination;
}

Hotkeys::Hotkeys(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

bool Hotkeys::add(const Combination& combination, std::function<void()> callback,
                  const Keymap& keymap) {
    Entry hotkey{combination, 0, std::move(callback)};
    const bool grabbed = _grab(hotkey, keymap.keycode_for(combination.keysym));
    hotkeys_.push_back(std::move(hotkey));
    return grabbed;
}

void Hotkeys::regrab(const Keymap& keymap) {
    for (auto& hotkey : hotkeys_) {
        const xcb_keycode_t keycode = keymap.keycode_for(hotkey.combination.keysym);
        if (keycode == hotkey.keycode)
            continue;
        _ungrab(hotkey);
        _grab(hotkey, keycode);
    }
}

std::vector<std::function<void()>> Hotkeys::matching(xcb_keycode_t keycode, uint16_t state) const {
    const uint16_t modifiers = state & ~(LockMask | Mod2Mask) & 0xFF;
    std::vector<std::function<void()>> out;
    for (const auto& hotkey : hotkeys_)
        if (hotkey.keycode == keycode && hotkey.combination.modifiers == modifiers)
            out.push_back(hotkey.callback);
    return out;
}

void Hotkeys::ungrab_all() {
    for (auto& hotkey : hotkeys_)
        _ungrab(hotkey);
}

bool Hotkeys::_grab(Entry& hotkey, xcb_keycode_t keycode) {
    hotkey.keycode = 0;
    if (keycode == 0)
        return false;
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : LOCK_VARIANTS)
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_,
                                               hotkey.combination.modifiers | variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        for (uint16_t variant : LOCK_VARIANTS)
            xcb_ungrab_key(connection_, keycode, root_, hotkey.combination.modifiers | variant);
        xcb_flush(connection_);
        return false;
    }
    hotkey.keycode = keycode;
    return true;
}

void Hotkeys::_ungrab(Entry& hotkey) {
    if (hotkey.keycode == 0)
        return;
    for (uint16_t variant : LOCK_VARIANTS)
        xcb_ungrab_key(connection_, hotkey.keycode, root_, hotkey.combination.modifiers | variant);
    xcb_flush(connection_);
    hotkey.keycode = 0;
}

}  // namespace platform::x11
