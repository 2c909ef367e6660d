#include "platform/x11/typist.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "base/utf8.h"
#include "platform/x11/edit_watchdog.h"
#include "platform/x11/keymap.h"

namespace platform::x11 {

namespace {

using std::chrono::milliseconds;

// Within an edit's EDIT_LIMIT: past TYPING_DEADLINE nothing is typed any more (the edit is
// given up with the text as it was), past REPAIR_DEADLINE nothing is repaired any more.
constexpr milliseconds TYPING_DEADLINE{30};
constexpr milliseconds REPAIR_DEADLINE{40};
constexpr int REPAIR_ROUNDS = 3;

constexpr const char* BORROWED_PROPERTY = "_ORVALUME_BORROWED_KEYCODES";

long long _now_ms() {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The keysym that types one character through a borrowed key code.
KeySym _keysym_for_char(char32_t cp) {
    if (cp == U'\n' || cp == U'\r')
        return XK_Return;
    if (cp == U'\t')
        return XK_Tab;
    if (cp == U'\b')
        return XK_BackSpace;
    if (cp >= 0x20 && cp <= 0xFF)
        return static_cast<KeySym>(cp);
    return 0x01000000ul + static_cast<KeySym>(cp);
}

// Sequence numbers as the stream gives them (32 bits): whether `seen` is `sent` or later.
bool _reached(unsigned long seen, unsigned long sent) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seen) -
                                     static_cast<std::uint32_t>(sent)) >= 0;
}

}  // namespace

// What the text of the focused field became, from where the edit began: how many characters
// before it were erased, and what follows them.
struct Typist::Simulation {
    std::size_t erased_before = 0;
    std::u32string appended;
    bool known = true;

    void apply(const Effect& effect) {
        switch (effect.kind) {
            case Effect::Kind::none:
                break;
            case Effect::Kind::put:
                appended.push_back(effect.character);
                break;
            case Effect::Kind::erase:
                if (appended.empty())
                    ++erased_before;
                else
                    appended.pop_back();
                break;
            case Effect::Kind::unknown:
                known = false;
                break;
        }
    }
};

Typist::Typist(const char* display_name) : display_name_(display_name ? display_name : "") {
    xkb_context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    log_.reserve(256);
    own_codes_.reserve(256);
    intruders_.reserve(64);
    std::lock_guard lock(mutex_);
    _connect();
    _give_back_leftovers();
}

Typist::~Typist() {
    watchdog_.reset();
    if (dpy_)
        XCloseDisplay(dpy_);
    if (xkb_state_)
        xkb_state_unref(xkb_state_);
    if (xkb_keymap_)
        xkb_keymap_unref(xkb_keymap_);
    if (xkb_context_)
        xkb_context_unref(xkb_context_);
}

// ---------------------------------------------------------------------------------------------
// The connection

void Typist::_on_broken(Display*, void* self) { static_cast<Typist*>(self)->broken_ = true; }

void Typist::_connect() {
    Display* d = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!d)
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    broken_ = false;
    XSetIOErrorExitHandler(d, &Typist::_on_broken, this);
    dpy_ = d;
    root_ = DefaultRootWindow(d);
    base_ = reinterpret_cast<_XPrivDisplay>(d)->private3;  // resource_base in Xlibint.h
    borrowed_atom_ = XInternAtom(d, BORROWED_PROPERTY, False);
    watchdog_ = std::make_unique<EditWatchdog>(ConnectionNumber(d), EDIT_LIMIT);
    xcb_connection_t* c = XGetXCBConnection(d);
    xkb_device_ = -1;
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr))
        xkb_device_ = xkb_x11_get_core_keyboard_device_id(c);
    map_dirty_ = true;
    std::lock_guard lock(marker_mutex_);
    markers_.clear();
    last_seen_ = 0;
    in_bracket_ = false;
    own_codes_.clear();
    intruders_.clear();
}

void Typist::_ensure_connection() {
    if (dpy_ && !broken_)
        return;
    watchdog_.reset();  // its copy of the socket goes with it
    if (dpy_) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
    _connect();
}

int Typist::watchdog_pid() {
    std::lock_guard lock(mutex_);
    return watchdog_ ? watchdog_->pid() : -1;
}

// ---------------------------------------------------------------------------------------------
// Edits

bool Typist::_in_edit_here() const {
    return edit_lock_.owns_lock() && edit_thread_ == std::this_thread::get_id();
}

unsigned long Typist::_marker(Mark kind) {
    if (broken_)
        return 0;
    // A request with a reply: the server sends pending RECORD data out with replies and
    // events, never on its own.
    // XNextRequest counts the requests made through xcb too (the keyboard probe).
    const unsigned long sequence = XNextRequest(dpy_);
    {
        std::lock_guard lock(marker_mutex_);
        markers_.emplace_back(sequence, kind);
    }
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(dpy_, &timeout, &interval, &blanking, &exposures);
    return sequence;
}

bool Typist::_wait_marker(unsigned long sequence, Clock::time_point deadline) {
    std::unique_lock wait(marker_mutex_);
    return marker_seen_.wait_until(wait, deadline, [&] {
        return broken_ || (last_seen_ != 0 && _reached(last_seen_, sequence));
    }) && !broken_;
}

unsigned long Typist::_open() {
    if (!watchdog_->begin()) {
        // Ended by someone (or never started): another one before the server is held. Should
        // none start, the edit goes on unguarded: the text comes first.
        watchdog_ = std::make_unique<EditWatchdog>(ConnectionNumber(dpy_), EDIT_LIMIT);
        watchdog_->begin();
    }
    XGrabServer(dpy_);
    return _marker(Mark::open);
}

void Typist::_abandon() noexcept {
    // What _close does, without the closing marker (nothing that allocates): the bracket is
    // forgotten here, since its end never comes back through the stream.
    last_typing_ms_ = _now_ms();
    if (!broken_) {
        XUngrabServer(dpy_);
        XFlush(dpy_);
    }
    watchdog_->end();
    std::lock_guard guard(marker_mutex_);
    in_bracket_ = false;
    markers_.clear();
}

void Typist::_close() {
    last_typing_ms_ = _now_ms();
    if (!broken_) {
        _marker(Mark::close);
        XUngrabServer(dpy_);
        XFlush(dpy_);
    }
    watchdog_->end();  // the server is no longer held
}

bool Typist::_keyboard_grabbed_elsewhere() {
    // Only a grab of our own can tell: one on the window that has the focus (so that no focus
    // event reaches it), let go at once in the same write.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    const Window target = focus == None || focus == PointerRoot ? root_ : focus;
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    const xcb_grab_keyboard_cookie_t cookie =
        xcb_grab_keyboard(c, 1, static_cast<xcb_window_t>(target), XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    const bool grabbed = reply && (reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
                                   reply->status == XCB_GRAB_STATUS_FROZEN);
    std::free(reply);
    return grabbed;
}

Typist::Begun Typist::begin_edit(milliseconds timeout) {
    std::unique_lock lock(mutex_);
    try {
        _ensure_connection();
    } catch (const std::exception&) {
        return Begun::unavailable;
    }
    // Whatever needs round trips is asked before the server is held.
    _refresh();
    XKeyboardState control{};
    XGetKeyboardControl(dpy_, &control);
    unsigned int delay = 660, interval = 40;
    XkbGetAutoRepeatRate(dpy_, XkbUseCoreKbd, &delay, &interval);
    {
        std::lock_guard guard(marker_mutex_);
        repeat_delay_ = milliseconds(delay);
    }
    repeating_.reset();
    if (control.global_auto_repeat == AutoRepeatModeOn)
        for (std::size_t kc = 0; kc < 256; ++kc)
            repeating_[kc] = (control.auto_repeats[kc / 8] & (1 << (kc % 8))) != 0;
    log_.clear();
    intended_ = 0;
    typing_started_ = false;
    late_ = false;

    edit_held_ = {};
    edit_held_.modifiers.reserve(modifier_codes_.size());
    edit_began_ = Clock::now();
    const unsigned long opening = _open();
    try {
        // Once the opening marker is back, every key press the server handled before it has
        // been observed (the server is held: no other client's input comes in between).
        if (!_wait_marker(opening, edit_began_ + timeout)) {
            _abandon();
            return Begun::no_answer;
        }
        if (_keyboard_grabbed_elsewhere()) {
            _close();
            return Begun::keyboard_grabbed;
        }
        _release_held(edit_held_);
    } catch (...) {
        // Nothing leaves the server held (a failed allocation, a failed wait).
        _abandon();
        return Begun::no_answer;
    }
    edit_lock_ = std::move(lock);
    edit_thread_ = std::this_thread::get_id();
    return Begun::done;
}

bool Typist::can_write(const std::string& text) {
    std::unique_lock<std::mutex> lock;
    if (!_in_edit_here()) {
        lock = std::unique_lock(mutex_);
        _ensure_connection();
        _refresh();
        // Before an edit: the keys of the group in effect now (the edit reads it again).
        XkbStateRec state{};
        if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success)
            group_ = std::clamp<int>(state.group, 0, GROUPS - 1);
    }
    std::vector<Stroke> strokes;
    return _strokes_for(text, strokes);
}

Typist::Ended Typist::end_edit() noexcept {
    if (!_in_edit_here())
        return Ended::done;
    intended_ = intended_ ? intended_ : log_.size();
    try {
        _repair(edit_began_ + REPAIR_DEADLINE);
    } catch (...) {
        // Not repaired (a failed allocation): the user's keys stay where they landed.
    }
    try {
        _put_back(edit_held_);
        _close();
    } catch (...) {
        _abandon();
    }
    _schedule_presses_again();
    const bool cut = broken_ || late_;
    if (broken_) {
        // The watchdog ended the connection: its closing marker never comes, and the keys
        // typed meanwhile are to be reported now.
        std::lock_guard guard(marker_mutex_);
        in_bracket_ = false;
        markers_.clear();
    }
    edit_held_.modifiers.clear();
    edit_held_.caps_locked = false;
    edit_thread_ = {};
    edit_lock_.unlock();
    edit_lock_ = {};
    return cut ? Ended::interrupted : Ended::done;
}

void Typist::_repair(Clock::time_point deadline) {
    const auto backspace = _real_key(XK_BackSpace);
    for (int round = 0; round < REPAIR_ROUNDS; ++round) {
        // Every key the server handled before this marker has been observed once it is back.
        const unsigned long check = _marker(Mark::check);
        if (!_wait_marker(check, deadline))
            return;
        Simulation actual, desired;
        {
            std::lock_guard lock(marker_mutex_);
            if (intruders_.empty())
                return;
            // The application got the user's keys among the typist's, in the stream's order
            // (a press of the typist's that the server dropped is not in the stream: a key the
            // user held down at that moment)...
            std::size_t next = 0, seen = 0;
            for (const Logged& press : log_) {
                const bool reached = seen < own_codes_.size() && own_codes_[seen] == press.keycode;
                if (!reached)
                    continue;
                while (next < intruders_.size() && intruders_[next].first <= seen)
                    actual.apply(intruders_[next++].second);
                actual.apply(press.effect);
                ++seen;
            }
            while (next < intruders_.size())
                actual.apply(intruders_[next++].second);
            // ...and should have had them after the edit.
            for (std::size_t i = 0; i < intended_; ++i)
                desired.apply(log_[i].effect);
            for (const auto& intruder : intruders_)
                desired.apply(intruder.second);
        }
        // Characters the user's keys erased before the edit cannot be told: left as they are.
        if (!actual.known || !desired.known || actual.erased_before > desired.erased_before ||
            !backspace || backspace->second)
            return;
        std::size_t keep = 0;
        if (actual.erased_before == desired.erased_before)
            while (keep < actual.appended.size() && keep < desired.appended.size() &&
                   actual.appended[keep] == desired.appended[keep])
                ++keep;
        const std::size_t erase =
            actual.appended.size() - keep + (desired.erased_before - actual.erased_before);
        const std::u32string text = desired.appended.substr(keep);
        if (erase == 0 && text.empty())
            return;
        std::vector<Stroke> strokes;
        if (Clock::now() > deadline || !_strokes_for(utf8::encode(text), strokes))
            return;
        for (std::size_t i = 0; i < erase; ++i) {
            _fake_key(backspace->first, true, {Effect::Kind::erase, 0});
            _fake_key(backspace->first, false);
        }
        _type(strokes);
    }
}

void Typist::_schedule_presses_again() {
    std::lock_guard lock(marker_mutex_);
    const std::bitset<256> held = device_down_ & repeating_ & ~modifier_keys_;
    if (held.none())
        return;
    again_ |= held;
    again_after_ = device_presses_;
    for (std::size_t kc = 8; kc < 256; ++kc)
        if (held[kc])
            again_at_[kc] = held_since_[kc] + repeat_delay_;
}

std::optional<Typist::Clock::time_point> Typist::press_held_keys_again() {
    std::bitset<256> press, release;
    std::optional<Clock::time_point> next;
    const auto now = Clock::now();
    {
        std::lock_guard lock(marker_mutex_);
        if (again_.none() && stuck_.none())
            return std::nullopt;
        if (device_presses_ != again_after_)
            again_.reset();  // the user pressed another key: its repeat is the server's
        for (std::size_t kc = 8; kc < 256; ++kc) {
            if (!again_[kc])
                continue;
            if (!device_down_[kc]) {
                again_[kc] = false;  // let go before its repeat was due
            } else if (again_at_[kc] <= now) {
                press[kc] = true;
            } else if (!next || again_at_[kc] < *next) {
                next = again_at_[kc];
            }
        }
        release = stuck_;
    }
    if (press.none() && release.none())
        return next;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !dpy_ || broken_)
        return now + milliseconds(5);  // an edit under way: in a moment
    {
        std::lock_guard guard(marker_mutex_);
        again_ &= ~press;
        pressed_again_ |= press;
        stuck_ &= ~release;
    }
    for (std::size_t kc = 8; kc < 256; ++kc) {
        if (release[kc])
            XTestFakeKeyEvent(dpy_, static_cast<unsigned>(kc), False, CurrentTime);
        if (press[kc])
            XTestFakeKeyEvent(dpy_, static_cast<unsigned>(kc), True, CurrentTime);
        down_[kc] = press[kc] || (down_[kc] && !release[kc]);
    }
    XFlush(dpy_);
    return next;
}

void Typist::send(const std::string& key_name) {
    const auto sym = keysym_for_name(key_name);
    if (!sym)
        throw std::invalid_argument("unknown key name");
    const bool in_edit = _in_edit_here();
    std::unique_lock<std::mutex> lock;
    if (!in_edit) {
        lock = std::unique_lock(mutex_);
        _ensure_connection();
        _refresh();
    }
    int kc = 0;
    if (const auto key = _real_key(*sym); key && !key->second) {
        kc = key->first;
    } else {
        // A named key the layout lacks: a borrowed key code, as for a character.
        std::map<int, KeySym> changes;
        kc = _borrow(*sym, {}, changes);
        _apply_changes(changes);
    }
    if (kc == 0)
        throw std::runtime_error("no key code for a named key");
    if (!_may_type())
        return;  // too late: end_edit closes the bracket with the text as it was
    const Effect effect =
        *sym == XK_BackSpace ? Effect{Effect::Kind::erase, 0} : Effect{Effect::Kind::unknown, 0};
    Held held;
    if (!in_edit) {
        _open();
        _release_held(held);
    }
    _fake_key(kc, true, effect);
    _fake_key(kc, false);
    if (!in_edit) {
        _put_back(held);
        _close();
    }
}

void Typist::write(const std::string& text) {
    const bool in_edit = _in_edit_here();
    std::unique_lock<std::mutex> lock;
    if (!in_edit) {
        lock = std::unique_lock(mutex_);
        _ensure_connection();
        _refresh();
    }
    std::vector<Stroke> strokes;
    if (!_strokes_for(text, strokes))
        throw std::runtime_error("no free key code for a character");
    if (!_may_type())
        return;
    Held held;
    if (!in_edit) {
        _open();
        _release_held(held);
    }
    _type(strokes);
    if (!in_edit) {
        _put_back(held);
        _close();
    }
}

// Reads what the user holds from the server itself (it is the state the typing meets) and
// clears it: one release per held modifier key, Caps Lock unlocked.
void Typist::_release_held(Held& held) {
    held.modifiers.clear();
    held.caps_locked = false;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (std::size_t kc = 0; kc < 256; ++kc)
        down_[kc] = (keys[kc / 8] & (1 << (kc % 8))) != 0;
    for (int kc : modifier_codes_) {
        if (down_[static_cast<std::size_t>(kc) & 0xFF] &&
            std::find(held.modifiers.begin(), held.modifiers.end(), kc) == held.modifiers.end())
            held.modifiers.push_back(kc);
    }
    XkbStateRec state{};
    const bool have_state = XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success;
    held.caps_locked = have_state && (state.locked_mods & LockMask) != 0;
    group_ = have_state ? std::clamp<int>(state.group, 0, GROUPS - 1) : 0;
    for (int kc : held.modifiers)
        _fake_key(kc, false);
    if (held.caps_locked)
        XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
}

void Typist::_put_back(const Held& held) {
    if (broken_)
        return;
    if (held.caps_locked)
        XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
    for (int kc : held.modifiers)
        _fake_key(kc, true);
}

// ---------------------------------------------------------------------------------------------
// Record thread

bool Typist::note_marker(XID base, unsigned long sequence) {
    bool open = false;
    {
        std::lock_guard lock(marker_mutex_);
        if (base != base_.load())
            return in_bracket_;
        // Markers come back in the order they were sent.
        while (!markers_.empty() &&
               (markers_.front().first & 0xFFFFFFFFul) != (sequence & 0xFFFFFFFFul))
            markers_.pop_front();
        if (!markers_.empty()) {
            switch (markers_.front().second) {
                case Mark::open:
                    in_bracket_ = true;
                    own_codes_.clear();
                    intruders_.clear();
                    break;
                case Mark::close:
                    in_bracket_ = false;
                    break;
                case Mark::check:
                    break;
            }
            markers_.pop_front();
        }
        last_seen_ = sequence;
        open = in_bracket_;
    }
    marker_seen_.notify_all();
    return open;
}

bool Typist::in_bracket() {
    std::lock_guard lock(marker_mutex_);
    return in_bracket_;
}

void Typist::note_own_press(int keycode) {
    std::lock_guard lock(marker_mutex_);
    own_codes_.push_back(keycode);
}

void Typist::note_intruder(Effect effect) {
    std::lock_guard lock(marker_mutex_);
    intruders_.emplace_back(own_codes_.size(), effect);
}

void Typist::note_device_key(int keycode, bool down, unsigned long time) {
    const std::size_t k = static_cast<std::size_t>(keycode) & 0xFF;
    std::lock_guard lock(marker_mutex_);
    if (!down) {
        device_down_[k] = false;
        released_at_[k] = time;
        return;
    }
    // The auto-repeat releases and presses the key again at once; a hand cannot.
    const bool repeat = !device_down_[k] && released_at_[k] != 0 && time - released_at_[k] <= 2;
    if (!repeat && !device_down_[k]) {
        held_since_[k] = Clock::now();
        ++device_presses_;
    }
    device_down_[k] = true;
}

void Typist::note_xtest_press(int keycode) {
    const std::size_t k = static_cast<std::size_t>(keycode) & 0xFF;
    std::lock_guard lock(marker_mutex_);
    if (!pressed_again_[k])
        return;
    pressed_again_[k] = false;
    // Let go between the typist's look at the keys and its press: the press holds the key
    // down, and the server would repeat it without end.
    if (!device_down_[k])
        stuck_[k] = true;
}

void Typist::restore_if_idle() {
    const long long now = _now_ms();
    if (!pool_in_use_)
        return;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;  // typing or editing: later
    if (now - last_typing_ms_ < restore_delay_ms_)
        return;
    try {
        _ensure_connection();
        _restore_locked();
    } catch (const std::exception&) {
        pool_in_use_ = false;  // no server to give them back to
    }
}

std::optional<Typist::Clock::time_point> Typist::next_restore() const {
    const auto at = [](long long ms) { return Clock::time_point(milliseconds(ms)); };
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
    _ensure_connection();
    _restore_locked();
}

// ---------------------------------------------------------------------------------------------
// Key codes (mutex_ held)

void Typist::_refresh() {
    if (!map_dirty_.exchange(false))
        return;
    XDisplayKeycodes(dpy_, &min_keycode_, &max_keycode_);
    const int count = max_keycode_ - min_keycode_ + 1;
    KeySym* syms =
        XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_keycode_), count, &syms_per_code_);
    if (syms) {
        core_map_.assign(syms, syms + static_cast<std::size_t>(count) * syms_per_code_);
        XFree(syms);
    } else {
        core_map_.assign(static_cast<std::size_t>(count), NoSymbol);
        syms_per_code_ = 1;
    }
    modifier_codes_.clear();
    modifier_keys_.reset();
    shift_code_ = 0;
    if (XModifierKeymap* mm = XGetModifierMapping(dpy_)) {
        shift_code_ = mm->modifiermap[ShiftMapIndex * mm->max_keypermod];
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < mm->max_keypermod; ++k) {
                const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + k];
                if (!kc)
                    continue;
                modifier_keys_[kc] = true;
                // Caps Lock and Num Lock are locks, not held modifiers
                if (mod != LockMapIndex && mod != Mod2MapIndex)
                    modifier_codes_.push_back(kc);
            }
        }
        XFreeModifiermap(mm);
    }
    // Another program (a new layout, setxkbmap) may have taken a borrowed key code back.
    for (auto it = borrowed_.begin(); it != borrowed_.end();) {
        if (_code_holds(it->first, it->second.keysym))
            ++it;
        else
            it = borrowed_.erase(it);
    }
    pool_in_use_ = !borrowed_.empty();

    if (xkb_device_ >= 0 && xkb_context_) {
        if (xkb_keymap* km = xkb_x11_keymap_new_from_device(
                xkb_context_, XGetXCBConnection(dpy_), xkb_device_, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
            if (xkb_state* state = xkb_state_new(km)) {
                if (xkb_state_)
                    xkb_state_unref(xkb_state_);
                if (xkb_keymap_)
                    xkb_keymap_unref(xkb_keymap_);
                xkb_keymap_ = km;
                xkb_state_ = state;
            } else {
                xkb_keymap_unref(km);
            }
        }
    }
    _rebuild_lookup();
}

void Typist::_rebuild_lookup() {
    // Every group's, so that an edit only picks one (nothing is built while the server is held).
    for (auto& lookup : lookups_)
        lookup.clear();
    const auto add = [this](int group, KeySym sym, int kc, bool shift) {
        if (sym != NoSymbol && borrowed_.count(kc) == 0)  // the first one found stays
            lookups_[static_cast<std::size_t>(group)].emplace(sym, std::make_pair(kc, shift));
    };
    if (xkb_keymap_ && xkb_state_) {
        // The group's own keysyms, as the server turns the key and the state into one.
        const xkb_mod_index_t shift_index =
            xkb_keymap_mod_get_index(xkb_keymap_, XKB_MOD_NAME_SHIFT);
        const int groups =
            std::clamp<int>(static_cast<int>(xkb_keymap_num_layouts(xkb_keymap_)), 1, GROUPS);
        for (int group = 0; group < GROUPS; ++group) {
            // A group the layout lacks is the first one (the server wraps the group round).
            const auto layout = static_cast<xkb_layout_index_t>(group % groups);
            for (const bool shift : {false, true}) {
                const xkb_mod_mask_t mods =
                    shift && shift_index != XKB_MOD_INVALID ? (1u << shift_index) : 0;
                xkb_state_update_mask(xkb_state_, mods, 0, 0, 0, 0, layout);
                for (int kc = min_keycode_; kc <= max_keycode_; ++kc)
                    add(group,
                        xkb_state_key_get_one_sym(xkb_state_, static_cast<xkb_keycode_t>(kc)), kc,
                        shift);
            }
        }
        return;
    }
    // Without XKB: the core columns of the first two groups.
    for (int group = 0; group < GROUPS; ++group)
        for (const bool shift : {false, true})
            for (int kc = min_keycode_; kc <= max_keycode_; ++kc)
                add(group, _core_sym(kc, 2 * std::min(group, 1) + (shift ? 1 : 0)), kc, shift);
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

bool Typist::_code_holds(int keycode, KeySym sym) const {
    // As the typist maps it: the keysym in the first column, nothing else in the others.
    if (_core_sym(keycode, 0) != sym)
        return false;
    for (int c = 1; c < syms_per_code_; ++c)
        if (_core_sym(keycode, c) != sym && _core_sym(keycode, c) != NoSymbol)
            return false;
    return true;
}

std::optional<std::pair<int, bool>> Typist::_real_key(KeySym sym) const {
    const auto& lookup = lookups_[static_cast<std::size_t>(std::clamp(group_, 0, GROUPS - 1))];
    const auto it = lookup.find(sym);
    if (it == lookup.end() || (it->second.second && !shift_code_))
        return std::nullopt;
    return it->second;
}

void Typist::_map_codes(const std::map<int, KeySym>& changes) {
    if (syms_per_code_ < 1)
        return;
    const auto per = static_cast<std::size_t>(syms_per_code_);
    std::vector<KeySym> syms;
    for (auto it = changes.begin(); it != changes.end();) {
        // One request per run of adjacent key codes (the codes between two runs are the
        // layout's: rewritten through the core protocol, they could lose what XKB gave them).
        const int first = it->first;
        int last = first;
        syms.clear();
        while (it != changes.end() && it->first == last + (syms.empty() ? 0 : 1)) {
            last = it->first;
            syms.insert(syms.end(), per, it->second);
            ++it;
        }
        XChangeKeyboardMapping(dpy_, first, syms_per_code_, syms.data(), last - first + 1);
        for (int kc = first; kc <= last; ++kc) {
            const std::size_t base = static_cast<std::size_t>(kc - min_keycode_) * per;
            for (std::size_t c = 0; c < per; ++c)
                core_map_[base + c] = syms[static_cast<std::size_t>(kc - first) * per + c];
        }
    }
}

void Typist::_note_borrowed_on_root() {
    if (borrowed_.empty()) {
        XDeleteProperty(dpy_, root_, borrowed_atom_);
        return;
    }
    std::vector<long> pairs;
    pairs.reserve(borrowed_.size() * 2);
    for (const auto& [kc, b] : borrowed_) {
        pairs.push_back(kc);
        pairs.push_back(static_cast<long>(b.keysym));
    }
    XChangeProperty(dpy_, root_, borrowed_atom_, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
}

void Typist::_give_back_leftovers() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, borrowed_atom_, 0, 1024, False, XA_INTEGER, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return;
    _refresh();
    std::map<int, KeySym> changes;
    if (format == 32) {
        const long* pairs = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i + 1 < count; i += 2) {
            const int kc = static_cast<int>(pairs[i]);
            // Only what still holds the mapping a previous run made: anything else is another
            // program's now.
            if (kc >= min_keycode_ && kc <= max_keycode_ &&
                _code_holds(kc, static_cast<KeySym>(pairs[i + 1])))
                changes[kc] = NoSymbol;
        }
    }
    XFree(data);
    _map_codes(changes);
    XDeleteProperty(dpy_, root_, borrowed_atom_);
    XSync(dpy_, False);
    map_dirty_ = true;
}

int Typist::_borrow(KeySym sym, const std::vector<int>& used_here, std::map<int, KeySym>& changes) {
    const auto now = Clock::now();
    int chosen = 0;
    for (auto& [kc, b] : borrowed_)
        if (b.keysym == sym) {
            b.last_use = now;
            return kc;
        }
    for (int kc = max_keycode_; kc >= min_keycode_ && kc > 8; --kc)
        if (borrowed_.count(kc) == 0 && _code_is_empty(kc)) {
            chosen = kc;
            break;
        }
    if (chosen == 0) {
        // Pool full: take back the mapping used least recently, outside this text.
        Clock::time_point oldest = Clock::time_point::max();
        for (const auto& [kc, b] : borrowed_) {
            if (std::find(used_here.begin(), used_here.end(), kc) != used_here.end())
                continue;
            if (b.last_use < oldest) {
                oldest = b.last_use;
                chosen = kc;
            }
        }
        if (chosen == 0)
            return 0;
    }
    changes[chosen] = sym;
    borrowed_[chosen] = Borrowed{sym, now};
    return chosen;
}

void Typist::_apply_changes(const std::map<int, KeySym>& changes) {
    if (changes.empty())
        return;
    // Noted where the next start finds them before they are mapped; in place before any key
    // uses them.
    _note_borrowed_on_root();
    _map_codes(changes);
    XSync(dpy_, False);
    pool_in_use_ = true;
}

bool Typist::_strokes_for(const std::string& text, std::vector<Stroke>& strokes) {
    bool complete = true;
    std::map<int, KeySym> changes;
    std::vector<int> used_here;
    for (char32_t cp : utf8::decode(text)) {
        const KeySym sym = _keysym_for_char(cp);
        if (const auto key = _real_key(sym)) {
            strokes.push_back({key->first, key->second, cp});
        } else if (const int kc = _borrow(sym, used_here, changes)) {
            used_here.push_back(kc);
            strokes.push_back({kc, false, cp});
        } else {
            complete = false;
        }
    }
    _apply_changes(changes);
    return complete;
}

bool Typist::_may_type() {
    if (!_in_edit_here() || typing_started_)
        return true;
    if (late_ || Clock::now() - edit_began_ > TYPING_DEADLINE) {
        late_ = true;
        return false;
    }
    typing_started_ = true;
    return true;
}

void Typist::_type(const std::vector<Stroke>& strokes) {
    for (const Stroke& stroke : strokes) {
        if (stroke.shift)
            _fake_key(shift_code_, true);
        _fake_key(stroke.keycode, true, {Effect::Kind::put, stroke.character});
        _fake_key(stroke.keycode, false);
        if (stroke.shift)
            _fake_key(shift_code_, false);
    }
}

void Typist::_fake_key(int keycode, bool press, Effect effect) {
    if (broken_)
        return;  // the connection ended under the edit: nothing more goes out on it
    const std::size_t k = static_cast<std::size_t>(keycode) & 0xFF;
    // A key the user still holds (its release not handled yet; pressed on a keyboard since
    // the bracket opened, as the stream shows it): released first, or the press would count
    // as its repeat (dropped where key repeat is off).
    if (press && !down_[k]) {
        std::lock_guard lock(marker_mutex_);
        down_[k] = device_down_[k];
    }
    if (press && down_[k])
        XTestFakeKeyEvent(dpy_, static_cast<unsigned>(keycode), False, CurrentTime);
    down_[k] = press;
    XTestFakeKeyEvent(dpy_, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
    if (press && _in_edit_here())
        log_.push_back({keycode, effect});
}

void Typist::_restore_locked() {
    if (borrowed_.empty())
        return;
    _refresh();
    std::map<int, KeySym> changes;
    for (const auto& [kc, b] : borrowed_)
        if (_code_holds(kc, b.keysym))  // only what still holds our mapping
            changes[kc] = NoSymbol;
    _map_codes(changes);
    borrowed_.clear();
    _note_borrowed_on_root();
    pool_in_use_ = false;
    XSync(dpy_, False);
    map_dirty_ = true;  // the layout's keys read again (the keymap read last had the borrowed)
}

}  // namespace platform::x11
