#include "platform/x11/typist.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <stdexcept>

#include "base/utf8.h"
#include "platform/x11/keymap.h"

namespace platform::x11 {

namespace {

long long _now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The keysym that types one character through a borrowed key code.
KeySym _keysym_for_char(char32_t cp) {
    if (cp >= 0x20 && cp <= 0xFF)
        return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x01000000u + cp);
}

}  // namespace

Typist::Typist(Display* connection) : ctrl_(connection) {}

bool Typist::_in_edit_here() const {
    return edit_lock_.owns_lock() && edit_thread_ == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------------------------
// Edits

unsigned long Typist::_marker() {
    // A request with a reply: the server sends pending RECORD data out with replies and
    // events, never on its own.
    const unsigned long sequence = NextRequest(ctrl_);
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(ctrl_, &timeout, &interval, &blanking, &exposures);
    return sequence;
}

unsigned long Typist::_open() {
    XGrabServer(ctrl_);
    {
        std::lock_guard lock(marker_mutex_);
        markers_.emplace_back(NextRequest(ctrl_), true);
    }
    return _marker();
}

void Typist::_close() {
    {
        std::lock_guard lock(marker_mutex_);
        markers_.emplace_back(NextRequest(ctrl_), false);
    }
    _marker();
    XUngrabServer(ctrl_);
    XFlush(ctrl_);
    last_typing_ms_ = _now_ms();
}

bool Typist::begin_edit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const unsigned long opening = _open();
    // Once the opening marker is back, every key press the server handled before it has
    // been observed (the server is held: nothing else comes in between).
    bool seen = false;
    {
        std::unique_lock wait(marker_mutex_);
        seen = marker_seen_.wait_for(
            wait, timeout, [&] { return (last_seen_ & 0xFFFFFFFFul) == (opening & 0xFFFFFFFFul); });
    }
    if (!seen) {
        _close();
        return false;
    }
    edit_held_ = _release_held();
    edit_lock_ = std::move(lock);
    edit_thread_ = std::this_thread::get_id();
    return true;
}

bool Typist::can_write(const std::string& text) {
    std::unique_lock<std::mutex> lock;
    if (!_in_edit_here())
        lock = std::unique_lock(mutex_);
    std::vector<Stroke> strokes;
    return _strokes_for(text, strokes);
}

void Typist::end_edit() {
    if (!_in_edit_here())
        return;
    _put_back(edit_held_);
    _close();
    edit_held_ = {};
    edit_thread_ = {};
    edit_lock_.unlock();
    edit_lock_ = {};
}

void Typist::send(const std::string& key_name) {
    const auto sym = keysym_for_name(key_name);
    if (!sym)
        throw std::invalid_argument("unknown key name");
    const bool in_edit = _in_edit_here();
    std::unique_lock<std::mutex> lock;
    if (!in_edit)
        lock = std::unique_lock(mutex_);
    int kc = _real_keycode(*sym);
    bool mapped_new = false;
    if (kc == 0)
        kc = _borrowed_code_for(*sym, {}, mapped_new);
    if (kc == 0)
        throw std::runtime_error("no key code for a named key");
    if (mapped_new)
        XSync(ctrl_, False);
    Held held;
    if (!in_edit) {
        _open();
        held = _release_held();
    }
    _fake_key(kc, true);
    _fake_key(kc, false);
    if (!in_edit) {
        _put_back(held);
        _close();
    }
}

void Typist::write(const std::string& text) {
    const bool in_edit = _in_edit_here();
    std::unique_lock<std::mutex> lock;
    if (!in_edit)
        lock = std::unique_lock(mutex_);
    std::vector<Stroke> strokes;
    if (!_strokes_for(text, strokes))
        throw std::runtime_error("no free key code for a character");
    Held held;
    if (!in_edit) {
        _open();
        held = _release_held();
    }
    _type(strokes);
    if (!in_edit) {
        _put_back(held);
        _close();
    }
}

// Reads what the user holds from the server itself (it is the state the typing meets) and
// clears it: one release per held modifier key, Caps Lock unlocked.
Typist::Held Typist::_release_held() {
    _refresh_core_map();
    Held held;
    char keys[32] = {};
    XQueryKeymap(ctrl_, keys);
    for (std::size_t kc = 0; kc < 256; ++kc)
        down_[kc] = (keys[kc / 8] & (1 << (kc % 8))) != 0;
    for (int kc : modifier_codes_) {
        if (down_[static_cast<std::size_t>(kc) & 0xFF] &&
            std::find(held.modifiers.begin(), held.modifiers.end(), kc) == held.modifiers.end())
            held.modifiers.push_back(kc);
    }
    XkbStateRec state{};
    const bool have_state = XkbGetState(ctrl_, XkbUseCoreKbd, &state) == Success;
    held.caps_locked = have_state && (state.locked_mods & LockMask) != 0;
    group_ = have_state ? std::clamp<int>(state.group, 0, 3) : 0;
    for (int kc : held.modifiers)
        _fake_key(kc, false);
    if (held.caps_locked)
        XkbLockModifiers(ctrl_, XkbUseCoreKbd, LockMask, 0);
    return held;
}

void Typist::_put_back(const Held& held) {
    if (held.caps_locked)
        XkbLockModifiers(ctrl_, XkbUseCoreKbd, LockMask, LockMask);
    for (int kc : held.modifiers)
        _fake_key(kc, true);
}

// ---------------------------------------------------------------------------------------------
// Record thread

bool Typist::note_marker(unsigned long sequence) {
    bool opens = false;
    {
        std::lock_guard lock(marker_mutex_);
        // Markers come back in the order they were sent.
        while (!markers_.empty() &&
               (markers_.front().first & 0xFFFFFFFFul) != (sequence & 0xFFFFFFFFul))
            markers_.pop_front();
        if (!markers_.empty()) {
            opens = markers_.front().second;
            markers_.pop_front();
        }
        last_seen_ = sequence;
    }
    marker_seen_.notify_all();
    return opens;
}

void Typist::restore_if_idle() {
    const long long now = _now_ms();
    if (!pool_in_use_)
        return;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;  // typing or editing: later
    if (now - last_typing_ms_ >= restore_delay_ms_)
        _restore_locked();
}

std::optional<std::chrono::steady_clock::time_point> Typist::next_restore() const {
    const auto at = [](long long ms) { return Clock::time_point(std::chrono::milliseconds(ms)); };
    std::optional<Clock::time_point> next;
    if (pool_in_use_)
        next = at(last_typing_ms_ + restore_delay_ms_);
    return next;
}

std::vector<int> Typist::borrowed_keycodes() {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto& entry : borrowed_)
        out.push_back(entry.first);
    return out;
}

void Typist::restore_keycodes() {
    std::lock_guard lock(mutex_);
    _restore_locked();
}

// ---------------------------------------------------------------------------------------------
// Key codes (mutex_ held)

void Typist::_refresh_core_map() {
    if (!core_map_dirty_)
        return;
    XDisplayKeycodes(ctrl_, &min_keycode_, &max_keycode_);
    const int count = max_keycode_ - min_keycode_ + 1;
    KeySym* syms =
        XGetKeyboardMapping(ctrl_, static_cast<KeyCode>(min_keycode_), count, &syms_per_code_);
    core_map_.assign(syms, syms + static_cast<std::size_t>(count) * syms_per_code_);
    XFree(syms);
    modifier_codes_.clear();
    shift_code_ = 0;
    if (XModifierKeymap* mm = XGetModifierMapping(ctrl_)) {
        shift_code_ = mm->modifiermap[ShiftMapIndex * mm->max_keypermod];
        for (int mod = 0; mod < 8; ++mod) {
            if (mod == LockMapIndex || mod == Mod2MapIndex)
                continue;  // Caps Lock and Num Lock are locks, not held modifiers
            for (int k = 0; k < mm->max_keypermod; ++k) {
                const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + k];
                if (kc)
                    modifier_codes_.push_back(kc);
            }
        }
        XFreeModifiermap(mm);
    }
    core_map_dirty_ = false;
    // Another program (a new layout, setxkbmap) may have taken a borrowed key code back.
    for (auto it = borrowed_.begin(); it != borrowed_.end();) {
        if (_core_sym(it->first, 0) == it->second.keysym)
            ++it;
        else
            it = borrowed_.erase(it);
    }
    pool_in_use_ = !borrowed_.empty();
}

KeySym Typist::_core_sym(int keycode, int column) const {
    if (keycode < min_keycode_ || keycode > max_keycode_ || column >= syms_per_code_)
        return NoSymbol;
    return core_map_[static_cast<std::size_t>(keycode - min_keycode_) * syms_per_code_ + column];
}

bool Typist::_code_is_empty(int keycode) const {
    for (int c = 0; c < syms_per_code_; ++c)
        if (_core_sym(keycode, c) != NoSymbol)
            return false;
    return true;
}

int Typist::_real_keycode(KeySym sym, int level) {
    _refresh_core_map();
    const int column = 2 * group_ + level;
    for (int kc = min_keycode_; kc <= max_keycode_; ++kc)
        if (_core_sym(kc, column) == sym && borrowed_.count(kc) == 0)
            return kc;
    return 0;
}

void Typist::_map_code(int keycode, KeySym sym) {
    std::vector<KeySym> syms(static_cast<std::size_t>(std::max(syms_per_code_, 2)), sym);
    XChangeKeyboardMapping(ctrl_, keycode, static_cast<int>(syms.size()), syms.data(), 1);
    const std::size_t base = static_cast<std::size_t>(keycode - min_keycode_) * syms_per_code_;
    for (int c = 0; c < syms_per_code_; ++c)
        core_map_[base + c] = sym;
}

int Typist::_borrowed_code_for(KeySym sym, const std::vector<int>& in_use, bool& mapped_new) {
    const auto now = Clock::now();
    for (auto& [kc, b] : borrowed_)
        if (b.keysym == sym) {
            b.last_use = now;
            return kc;
        }
    _refresh_core_map();
    int chosen = 0;
    for (int kc = max_keycode_; kc >= min_keycode_ && kc > 8; --kc) {
        if (borrowed_.count(kc) == 0 && _code_is_empty(kc)) {
            chosen = kc;
            break;
        }
    }
    if (chosen == 0) {
        // Pool full: take back the mapping used least recently, outside this text.
        Clock::time_point oldest = Clock::time_point::max();
        for (const auto& [kc, b] : borrowed_) {
            if (std::find(in_use.begin(), in_use.end(), kc) != in_use.end())
                continue;
            if (b.last_use < oldest) {
                oldest = b.last_use;
                chosen = kc;
            }
        }
        if (chosen == 0)
            return 0;
    }
    _map_code(chosen, sym);
    borrowed_[chosen] = Borrowed{sym, now};
    pool_in_use_ = true;
    mapped_new = true;
    return chosen;
}

bool Typist::_strokes_for(const std::string& text, std::vector<Stroke>& strokes) {
    bool mapped_new = false;
    bool complete = true;
    std::vector<int> borrowed_here;
    for (char32_t cp : utf8::decode(text)) {
        KeySym sym = _keysym_for_char(cp);
        if (cp == U'\n' || cp == U'\r')
            sym = XK_Return;
        else if (cp == U'\t')
            sym = XK_Tab;
        else if (cp == U'\b')
            sym = XK_BackSpace;
        if (const int kc = _real_keycode(sym, 0)) {
            strokes.push_back({kc, false});
        } else if (const int shifted = shift_code_ ? _real_keycode(sym, 1) : 0) {
            strokes.push_back({shifted, true});
        } else if (const int kc = _borrowed_code_for(sym, borrowed_here, mapped_new)) {
            borrowed_here.push_back(kc);
            strokes.push_back({kc, false});
        } else {
            complete = false;
        }
    }
    // The new mappings are in place before any key uses them.
    if (mapped_new)
        XSync(ctrl_, False);
    return complete;
}

void Typist::_type(const std::vector<Stroke>& strokes) {
    for (const Stroke& stroke : strokes) {
        if (stroke.shift)
            _fake_key(shift_code_, true);
        _fake_key(stroke.keycode, true);
        _fake_key(stroke.keycode, false);
        if (stroke.shift)
            _fake_key(shift_code_, false);
    }
}

void Typist::_fake_key(int keycode, bool press) {
    const std::size_t k = static_cast<std::size_t>(keycode) & 0xFF;
    // A key the user still holds (its release not handled yet): released first, or the
    // press would count as its repeat (dropped where key repeat is off).
    if (press && down_[k])
        XTestFakeKeyEvent(ctrl_, static_cast<unsigned>(keycode), False, CurrentTime);
    down_[k] = press;
    XTestFakeKeyEvent(ctrl_, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
}

void Typist::_restore_locked() {
    if (borrowed_.empty())
        return;
    _refresh_core_map();
    for (const auto& [kc, b] : borrowed_) {
        // Give back only what still holds our mapping.
        if (_core_sym(kc, 0) == b.keysym)
            _map_code(kc, NoSymbol);
    }
    borrowed_.clear();
    pool_in_use_ = false;
    XSync(ctrl_, False);
}

}  // namespace platform::x11
