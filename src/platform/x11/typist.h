#pragma once
// Typing for the X11 backend, on a connection of its own (XTEST).
//
// Backspace and the other named keys go out on their real key codes; each character through the
// layout's own key in the group in effect (xkbcommon, every group) or through a spare key code
// mapped to the character's keysym (Latin-1 keysyms for U+0020-U+00FF, Unicode keysyms beyond).
// Borrowed mappings are kept in a pool and reused; they are given back after a while without
// typing (restore_if_idle), when the backend ends, and — when the program ended without giving
// them back (a crash, SIGKILL) — at the next start: the key codes borrowed are noted on the root
// window (_ORVALUME_BORROWED_KEYCODES) before they are mapped. New mappings of one text and the
// giving back go out as one request per run of adjacent key codes.
//
// Edits. Everything the typist types goes out between two marker requests, an opening and a
// closing one, while it holds the server (XGrabServer), so that no other program's input lands
// in between: the RECORD stream shows the key presses of the XTEST device between the two
// markers as the typist's own (they are not reported), and every press before the opening
// marker as the user's. An edit opens its bracket once, waits for the opening marker to come
// back through the stream (from then on every earlier key press has been observed), makes sure
// no other program holds the keyboard (a screen locker, a password prompt), erases and types,
// and closes.
//
// A server grab does not hold a keyboard device's input: a key the user types while the bracket
// is open reaches the application among the typist's own keys. The stream names its device, so
// it is told from the typist's; the hook hands it to the typist (note_intruder) and reports it
// to the handlers after the bracket. Before the bracket closes, a check marker shows every such
// key; the typist works out what the application's text became and types what puts the user's
// keys behind the edit (as a client's keys would have been).
//
// Nothing in an edit waits without a limit: the markers are waited for a few milliseconds, and a
// watchdog process (edit_watchdog.h) ends the connection, and with it the hold, when an edit
// outlives EDIT_LIMIT whatever the program does; the typist then opens another connection.
// Nothing in an edit throws past it: what the edit needs (key codes mapped, the layout's keys of
// every group) is made ready before the server is held, and a failure once it is held lets the
// server go (begin_edit gives up, end_edit always ends).
// The modifiers the user holds and Caps Lock are read from the server once the bracket is open,
// released (unlocked) and put back before it closes. The typist's own keys end the server's
// auto-repeat of a key the user holds (it follows the key pressed last): a key still held when
// its repeat would start (the repeat delay after its press, at once for one already repeating)
// is pressed again then, with nothing pressed meanwhile, and repeats on.
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::x11 {

class EditWatchdog;

class Typist {
public:
    using Clock = std::chrono::steady_clock;

    // The longest an edit may hold the server.
    static constexpr std::chrono::milliseconds EDIT_LIMIT{50};

    enum class Begun {
        done,
        no_answer,         // the opening marker did not come back in time; nothing done
        keyboard_grabbed,  // another program holds the keyboard; nothing done
        unavailable,       // no connection to the server could be had
    };
    enum class Ended {
        done,
        interrupted,  // the connection ended under the edit (the watchdog): part of it may be typed
    };
    // What a key press does to the text of the focused field, as far as the typist can tell.
    struct Effect {
        enum class Kind {
            none,
            put,
            erase,
            unknown
        };
        Kind kind;
        char32_t character;
    };

    // Opens the connection to `display_name` (null: $DISPLAY) and gives back the key codes a
    // previous run left borrowed. Throws std::runtime_error (French reason) without a display.
    explicit Typist(const char* display_name);
    ~Typist();
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // The connection's mutex: held by every operation, and across a whole edit.
    std::mutex& mutex() { return mutex_; }

    // Edits (see above). begin_edit waits up to `timeout` for the opening marker.
    Begun begin_edit(std::chrono::milliseconds timeout);
    bool can_write(const std::string& text);
    // Never throws: whatever fails in it, the server is let go and the edit ends.
    Ended end_edit() noexcept;
    // Named keys and texts; inside an edit on its thread, or on their own.
    void send(const std::string& key_name);
    void write(const std::string& text);

    // --- Record thread ---
    // A GetScreenSaver request seen in the stream, from the client of resource base `base`.
    // Returns whether the XTEST presses that follow are the typist's own (a bracket is open).
    bool note_marker(XID base, unsigned long sequence);
    // Whether a bracket is open (the XTEST presses are the typist's own).
    bool in_bracket();
    // An XTEST key press inside a bracket: one of the typist's own.
    void note_own_press(int keycode);
    // A device's key press inside a bracket: the user's, typed during the edit.
    void note_intruder(Effect effect);
    // A device's key press or release at the server's `time` (the keys the user holds, as the
    // stream shows them; a press right after a release of its key is the auto-repeat's).
    void note_device_key(int keycode, bool down, unsigned long time);
    // An XTEST press outside a bracket: when it is the typist's press of a held key again and
    // the user had let that key go just before, the key is released again.
    void note_xtest_press(int keycode);
    // Presses held keys again when their time comes and releases what note_xtest_press found
    // stuck, unless the connection is busy. Returns when to be called again (no value: nothing
    // waits).
    std::optional<Clock::time_point> press_held_keys_again();

    std::vector<int> borrowed_keycodes();
    // Gives every borrowed key code back now (waits for an edit under way).
    void restore_keycodes();
    // Record thread: gives them back after the idle delay, unless the connection is busy.
    void restore_if_idle();
    void set_restore_delay(std::chrono::milliseconds delay) { restore_delay_ms_ = delay.count(); }
    // When the record thread should call restore_if_idle next; no value when nothing waits.
    std::optional<Clock::time_point> next_restore() const;
    // The server's keyboard mapping changed (another program, a new layout).
    void mapping_changed() { map_dirty_ = true; }

    // The resource base of the connection now in use (its requests carry it in the stream).
    XID resource_base() const { return base_.load(); }
    // The watchdog's process id (tests), or -1.
    int watchdog_pid();

private:
    // One key to press for a character: a key code, with Shift or not, and what it types.
    struct Stroke {
        int keycode;
        bool shift;
        char32_t character;
    };
    struct Borrowed {
        KeySym keysym;
        Clock::time_point last_use;
    };
    // The state a typing run leaves alone: modifiers released, Caps Lock unlocked.
    struct Held {
        std::vector<int> modifiers;
        bool caps_locked = false;
    };
    enum class Mark {
        open,
        check,
        close
    };
    struct Simulation;

    // The connection: opened at start, again after it ended (the watchdog, the server).
    void _connect();
    void _ensure_connection();
    static void _on_broken(Display* display, void* self);

    bool _in_edit_here() const;
    // Opens a bracket (grab, opening marker); closes it (closing marker, ungrab).
    unsigned long _open();
    void _close();
    // Lets the server go at once, after a failure inside the bracket (allocates nothing).
    void _abandon() noexcept;
    unsigned long _marker(Mark kind);
    bool _wait_marker(unsigned long sequence, Clock::time_point deadline);
    bool _keyboard_grabbed_elsewhere();
    // Puts the user's keys that landed inside the bracket behind the edit; false when the text
    // could not be worked out (a key other than a character, a Backspace or a modifier).
    void _repair(Clock::time_point deadline);
    // At the end of an edit: the keys the user holds, to press again when their repeat is due.
    void _schedule_presses_again();
    // Into `held`, whose room is made before the server is held.
    void _release_held(Held& held);
    void _put_back(const Held& held);

    // Key codes (mutex_ held).
    void _refresh();
    void _rebuild_lookup();
    KeySym _core_sym(int keycode, int column) const;
    bool _code_is_empty(int keycode) const;
    bool _code_holds(int keycode, KeySym sym) const;
    // A key code of the layout that gives `sym` in the group in effect, plain or with Shift.
    std::optional<std::pair<int, bool>> _real_key(KeySym sym) const;
    // Maps each key code of `changes` to its keysym (NoSymbol: empty), one request per run of
    // adjacent codes; notes the borrowed codes on the root window first.
    void _map_codes(const std::map<int, KeySym>& changes);
    void _note_borrowed_on_root();
    void _give_back_leftovers();
    // The strokes that type `text`: the layout's own keys where it has the character (so the
    // pool is kept for the others), borrowed key codes for the rest; false when one is missing.
    bool _strokes_for(const std::string& text, std::vector<Stroke>& strokes);
    // A key code mapped to `sym` for this text (noted in `changes` when it needs mapping); 0
    // when the pool has none left outside `used_here`.
    int _borrow(KeySym sym, const std::vector<int>& used_here, std::map<int, KeySym>& changes);
    void _apply_changes(const std::map<int, KeySym>& changes);
    // Whether the edit may still type: once it has begun typing it always may; before, not
    // past TYPING_DEADLINE (then nothing of it is typed).
    bool _may_type();
    void _type(const std::vector<Stroke>& strokes);
    void _fake_key(int keycode, bool press, Effect effect = Effect{Effect::Kind::none, 0});
    void _restore_locked();

    std::string display_name_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
    Atom borrowed_atom_ = 0;
    std::atomic<bool> broken_{false};
    std::atomic<XID> base_{0};
    std::unique_ptr<EditWatchdog> watchdog_;
    std::mutex mutex_;

    // The edit under way (mutex_ held by `edit_thread_` for its whole length).
    std::unique_lock<std::mutex> edit_lock_;
    std::thread::id edit_thread_;
    Held edit_held_;
    Clock::time_point edit_began_{};
    // The typist's presses in the bracket, and what each does.
    struct Logged {
        int keycode;
        Effect effect;
    };
    std::vector<Logged> log_;
    std::size_t intended_ = 0;  // the presses of the edit itself (the rest repair it)
    bool typing_started_ = false;
    bool late_ = false;  // the edit began typing too late: nothing of it was typed

    // Shared with the record thread (marker_mutex_).
    std::mutex marker_mutex_;
    std::condition_variable marker_seen_;
    std::deque<std::pair<unsigned long, Mark>> markers_;  // sent, not yet seen back
    unsigned long last_seen_ = 0;
    bool in_bracket_ = false;
    std::vector<int> own_codes_;  // the typist's presses in the bracket, as the stream shows them
    std::vector<std::pair<std::size_t, Effect>> intruders_;  // after how many own presses
    std::bitset<256> device_down_;  // the user's keys down, as the stream shows them
    std::vector<Clock::time_point> held_since_ = std::vector<Clock::time_point>(256);
    std::vector<unsigned long> released_at_ = std::vector<unsigned long>(256);  // server time
    unsigned long device_presses_ = 0;  // the user's presses so far (not the repeat's)
    std::bitset<256> again_;            // to press again at `again_at_`...
    std::vector<Clock::time_point> again_at_ = std::vector<Clock::time_point>(256);
    unsigned long again_after_ = 0;   // ...unless the user pressed a key after this many
    std::bitset<256> pressed_again_;  // pressed again, not seen back in the stream yet
    std::bitset<256> stuck_;          // of those, keys let go just before: to release
    Clock::duration repeat_delay_ = std::chrono::milliseconds(660);

    // Keys down (as the server had them when the bracket opened, less what the typist has
    // released since): a press of a key that is already down would be taken for its repeat.
    std::bitset<256> down_;
    std::bitset<256> modifier_keys_;  // every key of the modifier map (locks too)
    std::bitset<256> repeating_;      // keys the server repeats (none when auto-repeat is off)

    std::map<int, Borrowed> borrowed_;
    std::atomic<long long> last_typing_ms_{0};
    std::atomic<long long> restore_delay_ms_{10000};
    std::atomic<bool> pool_in_use_{false};
    std::atomic<bool> map_dirty_{true};
    int min_keycode_ = 8, max_keycode_ = 255;
    int syms_per_code_ = 0;
    std::vector<KeySym> core_map_;     // (max-min+1) * syms_per_code
    std::vector<int> modifier_codes_;  // key codes of Shift, Control, Mod1, Mod3-5
    int shift_code_ = 0;

    // The layout as xkbcommon has it, and the keys of the group in effect.
    xkb_context* xkb_context_ = nullptr;
    xkb_keymap* xkb_keymap_ = nullptr;
    xkb_state* xkb_state_ = nullptr;
    int xkb_device_ = -1;
    static constexpr int GROUPS = 4;
    int group_ = 0;  // read before each edit, and again once the server is held
    // Per group: keysym -> key code, with Shift or not.
    std::array<std::unordered_map<KeySym, std::pair<int, bool>>, GROUPS> lookups_;
};

}  // namespace platform::x11
