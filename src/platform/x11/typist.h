#pragma once
// Typing for the X11 backend, on a connection of its own (XTEST).
//
// Backspace and the other named keys go out on their real key codes; each character through a
// spare key code mapped to the character's keysym (Latin-1 keysyms for U+0020-U+00FF, Unicode
// keysyms beyond). Mappings are kept in a pool and reused; they are given back after a while
// without typing (restore_if_idle) and when the backend ends.
//
// Everything the typist types goes out between two marker requests, an opening and a closing
// one, while it holds the server (XGrabServer), so that no other program's input lands in
// between: the RECORD stream shows the key presses between the two markers as the typist's
// own (they are not reported), and every press before the opening marker as the user's.
// An edit opens its bracket once, waits for the opening marker to come back through the
// stream (from then on every earlier key press has been observed), erases and types, and
// closes. The modifiers the user holds and Caps Lock are read from the server once the
// bracket is open, released (unlocked) and put back before it closes.
#include <X11/Xlib.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::x11 {

class Typist {
public:
    explicit Typist(Display* connection);
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // The connection's mutex: held by every operation, and across a whole edit.
    std::mutex& mutex() { return mutex_; }

    // Edits (see above). begin_edit waits up to `timeout` for the marker; false when it never
    // came (the edit is not begun).
    bool begin_edit(std::chrono::milliseconds timeout);
    bool can_write(const std::string& text);
    void end_edit();
    // Named keys and texts; inside an edit on its thread, or on their own.
    void send(const std::string& key_name);
    void write(const std::string& text);

    // Record thread: a marker request of ours seen in the stream, with its sequence number.
    // Returns true when it opens a bracket (the presses that follow are ours), false when it
    // closes one.
    bool note_marker(unsigned long sequence);

    std::vector<int> borrowed_keycodes();
    // Gives every borrowed key code back now (waits for an edit under way).
    void restore_keycodes();
    // Record thread: gives them back after the idle delay, unless the connection is busy.
    void restore_if_idle();
    void set_restore_delay(std::chrono::milliseconds delay) { restore_delay_ms_ = delay.count(); }
    // When the record thread should call restore_if_idle next; no value when nothing waits.
    std::optional<std::chrono::steady_clock::time_point> next_restore() const;
    // The server's keyboard mapping changed (another program, a new layout).
    void mapping_changed() { core_map_dirty_ = true; }

private:
    using Clock = std::chrono::steady_clock;
    struct Borrowed {
        KeySym keysym;
        Clock::time_point last_use;
    };
    // The state a typing run leaves alone: modifiers released, Caps Lock unlocked.
    // One key to press for a character: a key code, with Shift or not.
    struct Stroke {
        int keycode;
        bool shift;
    };
    struct Held {
        std::vector<int> modifiers;
        bool caps_locked = false;
    };
    // Keys down (as the server had them when the bracket opened, less what the typist has
    // released since): a press of a key that is already down would be taken for its repeat.
    std::bitset<256> down_;
    // The layout group in effect (the layout's keys give its symbols).
    int group_ = 0;

    bool _in_edit_here() const;
    // Opens a bracket (grab, opening marker); closes it (closing marker, ungrab).
    unsigned long _open();
    void _close();
    unsigned long _marker();
    Held _release_held();
    void _put_back(const Held& held);
    void _refresh_core_map();
    KeySym _core_sym(int keycode, int column) const;
    bool _code_is_empty(int keycode) const;
    // A key code of the layout whose level `level` (0: plain, 1: with Shift) in the current
    // group gives `sym`.
    int _real_keycode(KeySym sym, int level = 0);
    void _map_code(int keycode, KeySym sym);
    int _borrowed_code_for(KeySym sym, const std::vector<int>& in_use, bool& mapped_new);
    // The strokes that type `text`: the layout's own keys where it has the character (so the
    // pool is kept for the others), borrowed key codes for the rest; false when one is missing.
    bool _strokes_for(const std::string& text, std::vector<Stroke>& strokes);
    void _type(const std::vector<Stroke>& strokes);
    void _fake_key(int keycode, bool press);
    void _restore_locked();

    Display* ctrl_;
    std::mutex mutex_;

    // The edit under way (mutex_ held by `edit_thread_` for its whole length).
    std::unique_lock<std::mutex> edit_lock_;
    std::thread::id edit_thread_;
    Held edit_held_;

    // Markers sent and not yet seen back (sequence number, opens a bracket), in order.
    std::mutex marker_mutex_;
    std::condition_variable marker_seen_;
    std::deque<std::pair<unsigned long, bool>> markers_;
    unsigned long last_seen_ = 0;

    std::map<int, Borrowed> borrowed_;
    std::atomic<long long> last_typing_ms_{0};
    std::atomic<long long> restore_delay_ms_{1000};
    std::atomic<bool> pool_in_use_{false};
    std::atomic<bool> core_map_dirty_{true};
    int min_keycode_ = 8, max_keycode_ = 255;
    int syms_per_code_ = 0;
    std::vector<KeySym> core_map_;     // (max-min+1) * syms_per_code
    std::vector<int> modifier_codes_;  // key codes of Shift, Control, Mod1, Mod3-5
    int shift_code_ = 0;
};

}  // namespace platform::x11
