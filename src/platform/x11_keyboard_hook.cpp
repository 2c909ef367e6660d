#include "platform/x11_keyboard_hook.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// xcb/xkb.h uses a C++ keyword as a member name.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "core/console.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kLockMask = LockMask;
constexpr unsigned kNumLockMask = Mod2Mask;

std::u32string decode_utf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            cp = c & 0x07;
            len = 4;
        } else {
            ++i;  // stray byte
            continue;
        }
        if (i + len > text.size())
            break;
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Names of the keys that do not produce a character (or whose character is not their name).
const std::unordered_map<std::uint32_t, const char*>& named_keysyms() {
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

// Keysym of a key name given to send() or used in a hotkey.
std::optional<std::uint32_t> keysym_for_name(const std::string& raw) {
    const std::string name = lower(trim(raw));
    static const std::unordered_map<std::string, std::uint32_t> aliases = {
        {"backspace", XKB_KEY_BackSpace}, {"enter", XKB_KEY_Return}, {"return", XKB_KEY_Return},
        {"tab", XKB_KEY_Tab}, {"esc", XKB_KEY_Escape}, {"escape", XKB_KEY_Escape},
        {"space", XKB_KEY_space}, {"delete", XKB_KEY_Delete}, {"del", XKB_KEY_Delete},
        {"insert", XKB_KEY_Insert}, {"home", XKB_KEY_Home}, {"end", XKB_KEY_End},
        {"page up", XKB_KEY_Prior}, {"page down", XKB_KEY_Next}, {"left", XKB_KEY_Left},
        {"right", XKB_KEY_Right}, {"up", XKB_KEY_Up}, {"down", XKB_KEY_Down},
        {"caps lock", XKB_KEY_Caps_Lock}, {"shift", XKB_KEY_Shift_L},
        {"right shift", XKB_KEY_Shift_R}, {"ctrl", XKB_KEY_Control_L},
        {"right ctrl", XKB_KEY_Control_R}, {"alt", XKB_KEY_Alt_L},
        {"alt gr", XKB_KEY_ISO_Level3_Shift}, {"windows", XKB_KEY_Super_L},
        {"left windows", XKB_KEY_Super_L}, {"right windows", XKB_KEY_Super_R},
    };
    if (auto it = aliases.find(name); it != aliases.end())
        return it->second;
    const std::u32string cps = decode_utf8(name);
    if (cps.size() == 1)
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

// The keysym that types one character through a borrowed key code.
KeySym keysym_for_char(char32_t cp) {
    if (cp >= 0x20 && cp <= 0xFF)
        return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x01000000u + cp);
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The tagged line for a failure that reached the top of one of the backend's threads.
void report_thread_failure(const char* what) {
    console::print_line(std::string("[Erreur] Hook clavier X11 : ") + what);
}

}  // namespace

std::string key_name_for(std::uint32_t keysym, const std::string& produced_utf8) {
    const auto& table = named_keysyms();
    if (auto it = table.find(keysym); it != table.end())
        return it->second;
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return "f" + std::to_string(keysym - XKB_KEY_F1 + 1);
    const std::u32string cps = decode_utf8(produced_utf8);
    if (cps.size() == 1 && cps[0] >= 0x20 && cps[0] != 0x7F && !(cps[0] >= 0x80 && cps[0] < 0xA0))
        return produced_utf8;
    char buf[64] = {};
    if (xkb_keysym_get_name(keysym, buf, sizeof buf) > 0) {
        std::string name = lower(buf);
        if (decode_utf8(name).size() > 1)
            return name;
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------

struct X11KeyboardHook::Impl {
    // --- connections ---
    Display* ctrl = nullptr;  // RECORD control, XTEST, keyboard mapping changes (ctrl_mutex)
    Display* data = nullptr;  // RECORD data stream (record thread only)
    xcb_connection_t* xconn = nullptr;  // keymap, hotkey grabs, mapping events (record thread)
    XRecordContext context = 0;
    int wake_pipe[2] = {-1, -1};

    std::mutex ctrl_mutex;

    // --- record thread state ---
    xkb_context* xkb_ctx = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_table* compose_table = nullptr;
    xkb_compose_state* compose_state = nullptr;
    int32_t device_id = -1;
    uint8_t xkb_event_base = 0;
    xcb_window_t root = 0;
    bool keymap_dirty = false;
    Clock::time_point keymap_dirty_since{};
    std::atomic<bool> started{false};
    bool ended = false;

    struct Hotkey {
        std::string combination;
        uint16_t modifiers = 0;
        xkb_keysym_t keysym = 0;
        xkb_keycode_t keycode = 0;  // grabbed key code, 0 when not grabbed
        std::function<void()> callback;
    };
    std::vector<Hotkey> hotkeys;  // record thread only

    // Requests run on the record thread (hotkey registration).
    std::mutex request_mutex;
    std::deque<std::function<void()>> requests;

    // --- typing state (ctrl_mutex) ---
    std::array<std::atomic<int>, 256> expected{};  // own presses not yet seen back
    struct Borrowed {
        KeySym keysym;
        Clock::time_point last_use;
    };
    std::map<int, Borrowed> borrowed;  // key code -> mapping
    Clock::time_point last_typing{};
    std::atomic<long long> restore_delay_ms{1000};
    std::atomic<bool> pool_in_use{false};
    std::atomic<bool> core_map_dirty{true};
    int min_keycode = 8, max_keycode = 255;
    int syms_per_code = 0;
    std::vector<KeySym> core_map;  // (max-min+1) * syms_per_code
    std::vector<int> modifier_codes;  // key codes of Shift, Control, Mod1, Mod3-5

    // --- key and Caps Lock state (keys_mutex) ---
    // What the server holds is followed from the RECORD stream (keys) and the XKB state events
    // (Caps Lock), so typing asks the server nothing. Both streams lag behind the backend's own
    // requests: while some of its own key events (or lock changes) are not back yet, the state
    // they leave is the one that counts.
    std::mutex keys_mutex;
    std::bitset<256> stream_down;
    std::bitset<256> own_down;
    std::array<int, 256> own_pending{};
    bool stream_locked = false;
    bool own_locked = false;
    int own_lock_pending = 0;
    Clock::time_point last_own_event{};

    // --- hook thread (dispatcher) ---
    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<std::function<void()>> queue;
    bool dispatcher_stopping = false;
    std::mutex handlers_mutex;
    std::map<HookHandle, KeyHandler> handlers;
    HookHandle next_handle = 1;

    std::atomic<bool> stopping{false};
    std::thread record_thread;
    std::thread dispatcher_thread;

    ~Impl() { close_all(); }

    void close_all() {
        if (compose_state)
            xkb_compose_state_unref(compose_state);
        if (compose_table)
            xkb_compose_table_unref(compose_table);
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (xkb_ctx)
            xkb_context_unref(xkb_ctx);
        compose_state = nullptr;
        compose_table = nullptr;
        state = nullptr;
        keymap = nullptr;
        xkb_ctx = nullptr;
        if (xconn)
            xcb_disconnect(xconn);
        xconn = nullptr;
        if (context && ctrl)
            XRecordFreeContext(ctrl, context);
        context = 0;
        if (data)
            XCloseDisplay(data);
        if (ctrl)
            XCloseDisplay(ctrl);
        data = ctrl = nullptr;
        for (int& fd : wake_pipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    void wake() {
        if (wake_pipe[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(wake_pipe[1], &c, 1);
        }
    }

    // ---------------- dispatcher ----------------

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(queue_mutex);
            if (dispatcher_stopping)
                return;
            queue.push_back(std::move(task));
        }
        queue_cv.notify_one();
    }

    void dispatcher_loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(queue_mutex);
                queue_cv.wait(lock, [this] { return dispatcher_stopping || !queue.empty(); });
                if (dispatcher_stopping)
                    return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                report_thread_failure(e.what());
            } catch (...) {
                report_thread_failure("exception inconnue");
            }
        }
    }

    void deliver(std::string name) {
        post([this, name = std::move(name)] {
            std::vector<KeyHandler> snapshot;
            {
                std::lock_guard lock(handlers_mutex);
                for (const auto& entry : handlers)
                    snapshot.push_back(entry.second);
            }
            const KeyEvent event{name};
            for (const auto& handler : snapshot)
                handler(event);
        });
    }

    // ---------------- record thread ----------------

    static void record_callback(XPointer closure, XRecordInterceptData* d) {
        auto* self = reinterpret_cast<Impl*>(closure);
        try {
            self->on_record(d);
        } catch (const std::exception& e) {
            report_thread_failure(e.what());
        }
        XRecordFreeData(d);
    }

    void on_record(XRecordInterceptData* d) {
        switch (d->category) {
        case XRecordStartOfData:
            started = true;
            return;
        case XRecordEndOfData:
            ended = true;
            return;
        case XRecordFromServer:
            break;
        default:
            return;
        }
        if (!started || d->data_len * 4 < sizeof(xEvent))
            return;
        const auto* ev = reinterpret_cast<const xEvent*>(d->data);
        const int type = ev->u.u.type & 0x7F;
        if (type != KeyPress && type != KeyRelease)
            return;
        const int keycode = ev->u.u.detail;
        note_stream_key(keycode, type == KeyPress);
        if (type != KeyPress)
            return;
        const unsigned st = ev->u.keyButtonPointer.state;
        // One of our own synthetic presses coming back: not reported.
        auto& pending = expected[static_cast<std::size_t>(keycode) & 0xFF];
        int n = pending.load();
        while (n > 0) {
            if (pending.compare_exchange_weak(n, n - 1))
                return;
        }
        std::string name = translate(static_cast<xkb_keycode_t>(keycode), st);
        if (!name.empty())
            deliver(std::move(name));
    }

    // A key event seen in the RECORD stream (the backend's own ones included).
    void note_stream_key(int keycode, bool down) {
        const auto k = static_cast<std::size_t>(keycode) & 0xFF;
        std::lock_guard lock(keys_mutex);
        stream_down[k] = down;
        if (own_pending[k] > 0)
            --own_pending[k];
    }

    // The Caps Lock state reported by an XKB state event.
    void note_stream_lock(bool locked) {
        std::lock_guard lock(keys_mutex);
        if (locked == stream_locked)
            return;
        stream_locked = locked;
        if (own_lock_pending > 0)
            --own_lock_pending;
    }

    // The state both streams start from (the constructor, once the RECORD stream is live).
    void snapshot_key_state() {
        char keys[32] = {};
        XQueryKeymap(ctrl, keys);
        XkbStateRec st{};
        const bool have_state = XkbGetState(ctrl, XkbUseCoreKbd, &st) == Success;
        std::lock_guard lock(keys_mutex);
        for (std::size_t kc = 0; kc < 256; ++kc)
            stream_down[kc] = (keys[kc / 8] & (1 << (kc % 8))) != 0;
        stream_locked = have_state && (st.locked_mods & LockMask) != 0;
    }

    // Own events that never came back (a user's event on the same key taken for one of ours,
    // a release the server dropped) stop counting once typing has been idle for a second.
    void settle_own_events() {
        std::lock_guard lock(keys_mutex);
        if (Clock::now() - last_own_event < std::chrono::seconds(1))
            return;
        own_pending.fill(0);
        own_lock_pending = 0;
    }

    bool setup_xkb() {
        if (!xkb_x11_setup_xkb_extension(xconn, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                         &xkb_event_base, nullptr))
            return false;
        device_id = xkb_x11_get_core_keyboard_device_id(xconn);
        if (device_id < 0)
            return false;
        xkb_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkb_ctx)
            return false;
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP |
                                   XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(xconn, static_cast<xcb_xkb_device_spec_t>(device_id), events, 0,
                              events, map_parts, map_parts, nullptr);
        if (!load_keymap())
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
            compose_table = xkb_compose_table_new_from_locale(xkb_ctx, candidate,
                                                              XKB_COMPOSE_COMPILE_NO_FLAGS);
            if (compose_table)
                break;
        }
        if (compose_table)
            compose_state = xkb_compose_state_new(compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
        return true;
    }

    bool load_keymap() {
        xkb_keymap* km = xkb_x11_keymap_new_from_device(xkb_ctx, xconn, device_id,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!km)
            return false;
        xkb_state* s = xkb_state_new(km);
        if (!s) {
            xkb_keymap_unref(km);
            return false;
        }
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        keymap = km;
        state = s;
        keymap_dirty = false;
        return true;
    }

    std::string translate(xkb_keycode_t keycode, unsigned st) {
        if (keymap_dirty)
            refresh_keymap();
        if (!state)
            return {};
        // Core state: modifiers in bits 0-7 (the eight real modifiers, xkbcommon's first eight
        // modifier indices), the layout group in bits 13-14.
        xkb_state_update_mask(state, st & 0xFF, 0, 0, 0, 0, (st >> 13) & 0x3);
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
        if (sym == XKB_KEY_NoSymbol)
            return {};
        if (compose_state && named_keysyms().count(sym) == 0 &&
            xkb_compose_state_feed(compose_state, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (xkb_compose_state_get_status(compose_state)) {
            case XKB_COMPOSE_COMPOSING: {
                char buf[64] = {};
                xkb_keysym_get_name(sym, buf, sizeof buf);
                std::string name = lower(buf);
                return decode_utf8(name).size() > 1 ? name : std::string("dead key");
            }
            case XKB_COMPOSE_COMPOSED: {
                char buf[64] = {};
                xkb_compose_state_get_utf8(compose_state, buf, sizeof buf);
                xkb_compose_state_reset(compose_state);
                std::string text = buf;
                // One character is reported as such; anything else is no single character.
                return decode_utf8(text).size() == 1 ? text : std::string("compose");
            }
            case XKB_COMPOSE_CANCELLED:
                // The application lets the cancelling key through as itself.
                xkb_compose_state_reset(compose_state);
                break;
            case XKB_COMPOSE_NOTHING:
                break;
            }
        }
        char buf[64] = {};
        xkb_state_key_get_utf8(state, keycode, buf, sizeof buf);
        return key_name_for(sym, buf);
    }

    void refresh_keymap() {
        if (!load_keymap())
            return;
        regrab_hotkeys();
    }

    xkb_keycode_t keycode_for_keysym(xkb_keysym_t sym) const {
        if (!keymap)
            return 0;
        const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap);
        const xkb_keycode_t hi = xkb_keymap_max_keycode(keymap);
        for (xkb_keycode_t kc = lo; kc <= hi && kc < 256; ++kc) {
            if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0)
                continue;
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms);
            for (int i = 0; i < n; ++i)
                if (syms[i] == sym)
                    return kc;
        }
        return 0;
    }

    // Grabs `hk` on its current key code; false when another client holds it.
    bool grab(Hotkey& hk) {
        const xkb_keycode_t kc = keycode_for_keysym(hk.keysym);
        if (kc == 0)
            return false;
        const uint16_t variants[] = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};
        std::vector<xcb_void_cookie_t> cookies;
        for (uint16_t v : variants)
            cookies.push_back(xcb_grab_key_checked(xconn, 0, root, hk.modifiers | v,
                                                   static_cast<xcb_keycode_t>(kc),
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* err = xcb_request_check(xconn, cookie)) {
                ok = false;
                std::free(err);
            }
        }
        if (!ok) {
            for (uint16_t v : variants)
                xcb_ungrab_key(xconn, static_cast<xcb_keycode_t>(kc), root, hk.modifiers | v);
            xcb_flush(xconn);
            hk.keycode = 0;
            return false;
        }
        hk.keycode = kc;
        return true;
    }

    void ungrab(Hotkey& hk) {
        if (hk.keycode == 0)
            return;
        const uint16_t variants[] = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};
        for (uint16_t v : variants)
            xcb_ungrab_key(xconn, static_cast<xcb_keycode_t>(hk.keycode), root, hk.modifiers | v);
        xcb_flush(xconn);
        hk.keycode = 0;
    }

    void regrab_hotkeys() {
        for (auto& hk : hotkeys) {
            const xkb_keycode_t kc = keycode_for_keysym(hk.keysym);
            if (kc == hk.keycode)
                continue;
            ungrab(hk);
            if (kc != 0)
                grab(hk);
        }
    }

    void on_x_event(xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            const auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
            const uint16_t mods = kp->state & ~(kLockMask | kNumLockMask) & 0xFF;
            for (const auto& hk : hotkeys)
                if (hk.keycode == kp->detail && hk.modifiers == mods) {
                    auto callback = hk.callback;
                    post([callback] { callback(); });
                }
        } else if (xkb_event_base && type == xkb_event_base &&
                   reinterpret_cast<const uint8_t*>(ev)[1] == XCB_XKB_STATE_NOTIFY) {
            const auto* sn = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(ev);
            note_stream_lock((sn->lockedMods & XCB_MOD_MASK_LOCK) != 0);
        } else if (type == XCB_MAPPING_NOTIFY || (xkb_event_base && type == xkb_event_base)) {
            if (!keymap_dirty)
                keymap_dirty_since = Clock::now();
            keymap_dirty = true;
            core_map_dirty = true;
        }
    }

    void run_requests() {
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard lock(request_mutex);
            todo.swap(requests);
        }
        for (auto& r : todo)
            r();
    }

    // How long the record loop may sleep: until the next piece of timed work (the keymap
    // reload after a mapping change settles, giving borrowed key codes back after the idle
    // delay, forgetting own events that never came back), or without limit when there is none.
    // Typing, requests and stop wake the loop through the pipe, so an idle program never wakes.
    int next_wakeup_ms() {
        std::optional<Clock::time_point> next;
        auto consider = [&next](Clock::time_point t) {
            if (!next || t < *next)
                next = t;
        };
        if (keymap_dirty)
            consider(keymap_dirty_since + std::chrono::milliseconds(51));
        if (pool_in_use) {
            std::lock_guard lock(ctrl_mutex);
            consider(last_typing + std::chrono::milliseconds(restore_delay_ms.load()));
        }
        {
            std::lock_guard lock(keys_mutex);
            const bool pending = own_lock_pending > 0 ||
                std::any_of(own_pending.begin(), own_pending.end(), [](int n) { return n > 0; });
            if (pending)
                consider(last_own_event + std::chrono::seconds(1) + std::chrono::milliseconds(1));
        }
        if (!next)
            return -1;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
        return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }

    void record_loop() {
        const int data_fd = ConnectionNumber(data);
        const int x_fd = xcb_get_file_descriptor(xconn);
        bool disabling = false;
        Clock::time_point disable_deadline{};
        for (;;) {
            try {
                if (stopping && !disabling) {
                    disabling = true;
                    disable_deadline = Clock::now() + std::chrono::milliseconds(500);
                    std::lock_guard lock(ctrl_mutex);
                    XRecordDisableContext(ctrl, context);
                    XSync(ctrl, False);
                }
                if (disabling && (ended || Clock::now() > disable_deadline))
                    return;

                pollfd fds[3] = {{data_fd, POLLIN, 0}, {x_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
                ::poll(fds, 3, disabling ? 20 : next_wakeup_ms());
                if (fds[2].revents & POLLIN) {
                    char buf[64];
                    [[maybe_unused]] auto n = ::read(wake_pipe[0], buf, sizeof buf);
                }
                XRecordProcessReplies(data);
                while (xcb_generic_event_t* ev = xcb_poll_for_event(xconn)) {
                    on_x_event(ev);
                    std::free(ev);
                }
                if (xcb_connection_has_error(xconn))
                    throw std::runtime_error("connexion au serveur X perdue");
                run_requests();
                if (keymap_dirty && Clock::now() - keymap_dirty_since > std::chrono::milliseconds(50))
                    refresh_keymap();
                restore_if_idle();
                settle_own_events();
            } catch (const std::exception& e) {
                report_thread_failure(e.what());
                if (stopping || (xconn && xcb_connection_has_error(xconn)))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    // ---------------- typing (ctrl_mutex held) ----------------

    void refresh_core_map() {
        if (!core_map_dirty)
            return;
        XDisplayKeycodes(ctrl, &min_keycode, &max_keycode);
        const int count = max_keycode - min_keycode + 1;
        KeySym* syms = XGetKeyboardMapping(ctrl, static_cast<KeyCode>(min_keycode), count,
                                           &syms_per_code);
        core_map.assign(syms, syms + static_cast<std::size_t>(count) * syms_per_code);
        XFree(syms);
        modifier_codes.clear();
        if (XModifierKeymap* mm = XGetModifierMapping(ctrl)) {
            for (int mod = 0; mod < 8; ++mod) {
                if (mod == LockMapIndex || mod == Mod2MapIndex)
                    continue;  // Caps Lock and Num Lock are locks, not held modifiers
                for (int k = 0; k < mm->max_keypermod; ++k) {
                    const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + k];
                    if (kc)
                        modifier_codes.push_back(kc);
                }
            }
            XFreeModifiermap(mm);
        }
        core_map_dirty = false;
    }

    KeySym core_sym(int keycode, int column) const {
        if (keycode < min_keycode || keycode > max_keycode || column >= syms_per_code)
            return NoSymbol;
        return core_map[static_cast<std::size_t>(keycode - min_keycode) * syms_per_code + column];
    }

    bool code_is_empty(int keycode) const {
        for (int c = 0; c < syms_per_code; ++c)
            if (core_sym(keycode, c) != NoSymbol)
                return false;
        return true;
    }

    // A real key code whose first level gives `sym`; 0 when none.
    int real_keycode(KeySym sym) {
        refresh_core_map();
        for (int kc = min_keycode; kc <= max_keycode; ++kc)
            if (core_sym(kc, 0) == sym && borrowed.count(kc) == 0)
                return kc;
        return 0;
    }

    void map_code(int keycode, KeySym sym) {
        std::vector<KeySym> syms(static_cast<std::size_t>(std::max(syms_per_code, 2)), sym);
        if (sym == NoSymbol)
            std::fill(syms.begin(), syms.end(), NoSymbol);
        XChangeKeyboardMapping(ctrl, keycode, static_cast<int>(syms.size()), syms.data(), 1);
        const std::size_t base = static_cast<std::size_t>(keycode - min_keycode) * syms_per_code;
        for (int c = 0; c < syms_per_code; ++c)
            core_map[base + c] = sym;
    }

    // The key code that types `sym`, borrowing a spare one when needed. `in_use` are the codes
    // the current text already relies on (never taken back for it). 0 when none is free.
    int borrowed_code_for(KeySym sym, const std::vector<int>& in_use, bool& mapped_new) {
        const auto now = Clock::now();
        for (auto& [kc, b] : borrowed)
            if (b.keysym == sym) {
                b.last_use = now;
                return kc;
            }
        refresh_core_map();
        int chosen = 0;
        for (int kc = max_keycode; kc >= min_keycode && kc > 8; --kc) {
            if (borrowed.count(kc) == 0 && code_is_empty(kc)) {
                chosen = kc;
                break;
            }
        }
        if (chosen == 0) {
            // Pool full: take back the mapping used least recently, outside this text.
            Clock::time_point oldest = Clock::time_point::max();
            for (const auto& [kc, b] : borrowed) {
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
        map_code(chosen, sym);
        borrowed[chosen] = Borrowed{sym, now};
        pool_in_use = true;
        mapped_new = true;
        return chosen;
    }

    // One key event of the backend's own (queued; the caller flushes).
    void fake_key(int keycode, bool press) {
        const auto k = static_cast<std::size_t>(keycode) & 0xFF;
        {
            std::lock_guard lock(keys_mutex);
            ++own_pending[k];
            own_down[k] = press;
            last_own_event = Clock::now();
        }
        if (press)
            expected[k].fetch_add(1);
        XTestFakeKeyEvent(ctrl, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
    }

    void fake_press_release(int keycode) {
        fake_key(keycode, true);
        fake_key(keycode, false);
    }

    // Releases the modifier keys held down now; returns them.
    std::vector<int> release_held_modifiers() {
        refresh_core_map();
        std::vector<int> held;
        {
            std::lock_guard lock(keys_mutex);
            for (int kc : modifier_codes) {
                const auto k = static_cast<std::size_t>(kc) & 0xFF;
                const bool down = own_pending[k] > 0 ? own_down[k] : stream_down[k];
                if (down && std::find(held.begin(), held.end(), kc) == held.end())
                    held.push_back(kc);
            }
        }
        for (int kc : held)
            fake_key(kc, false);
        return held;
    }

    void press_again(const std::vector<int>& held) {
        for (int kc : held)
            fake_key(kc, true);
    }

    bool caps_locked() {
        std::lock_guard lock(keys_mutex);
        return own_lock_pending > 0 ? own_locked : stream_locked;
    }

    // Locks or unlocks Caps Lock (queued; the caller flushes).
    void set_caps_lock(bool locked) {
        {
            std::lock_guard lock(keys_mutex);
            ++own_lock_pending;
            own_locked = locked;
            last_own_event = Clock::now();
        }
        XkbLockModifiers(ctrl, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    }

    void restore_locked() {
        if (borrowed.empty())
            return;
        refresh_core_map();
        for (const auto& [kc, b] : borrowed) {
            // Give back only what still holds our mapping.
            if (core_sym(kc, 0) == b.keysym)
                map_code(kc, NoSymbol);
        }
        borrowed.clear();
        pool_in_use = false;
        XSync(ctrl, False);
        for (auto& e : expected)
            e = 0;
    }

    void restore_if_idle() {
        if (!pool_in_use)
            return;
        std::lock_guard lock(ctrl_mutex);
        if (Clock::now() - last_typing >= std::chrono::milliseconds(restore_delay_ms.load()))
            restore_locked();
    }
};

// ---------------------------------------------------------------------------------------------

X11KeyboardHook::X11KeyboardHook(const char* display_name) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    XSetErrorHandler(ignore_x_error);
    d.ctrl = XOpenDisplay(display_name);
    if (!d.ctrl)
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    int major = 0, minor = 0, ev = 0, err = 0;
    if (!XRecordQueryVersion(d.ctrl, &major, &minor))
        throw std::runtime_error("le serveur X n'a pas l'extension RECORD");
    if (!XTestQueryExtension(d.ctrl, &ev, &err, &major, &minor))
        throw std::runtime_error("le serveur X n'a pas l'extension XTEST");
    d.data = XOpenDisplay(display_name);
    if (!d.data)
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    int screen = 0;
    d.xconn = xcb_connect(display_name, &screen);
    if (!d.xconn || xcb_connection_has_error(d.xconn))
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    const xcb_setup_t* setup = xcb_get_setup(d.xconn);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    d.root = it.data->root;
    if (!d.setup_xkb())
        throw std::runtime_error("le serveur X n'a pas l'extension XKB");
    if (::pipe(d.wake_pipe) != 0)
        throw std::runtime_error("pipe");

    XRecordRange* range = XRecordAllocRange();
    if (!range)
        throw std::runtime_error("XRecordAllocRange");
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    d.context = XRecordCreateContext(d.ctrl, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!d.context)
        throw std::runtime_error("XRecordCreateContext");
    XSync(d.ctrl, False);
    if (!XRecordEnableContextAsync(d.data, d.context, &Impl::record_callback,
                                   reinterpret_cast<XPointer>(&d)))
        throw std::runtime_error("XRecordEnableContextAsync");

    // Wait for the start of the stream: before it, nothing is being observed.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!d.started && Clock::now() < deadline) {
        pollfd fd{ConnectionNumber(d.data), POLLIN, 0};
        ::poll(&fd, 1, 50);
        XRecordProcessReplies(d.data);
    }
    if (!d.started)
        throw std::runtime_error("le flux RECORD n'a pas démarré");
    d.snapshot_key_state();

    d.dispatcher_thread = std::thread([&d] { d.dispatcher_loop(); });
    d.record_thread = std::thread([&d] { d.record_loop(); });
}

X11KeyboardHook::~X11KeyboardHook() {
    Impl& d = *impl_;
    d.stopping = true;
    d.wake();
    if (d.record_thread.joinable())
        d.record_thread.join();
    {
        std::lock_guard lock(d.queue_mutex);
        d.dispatcher_stopping = true;
        d.queue.clear();
    }
    d.queue_cv.notify_all();
    if (d.dispatcher_thread.joinable() && d.dispatcher_thread.get_id() != std::this_thread::get_id())
        d.dispatcher_thread.join();
    else if (d.dispatcher_thread.joinable())
        d.dispatcher_thread.detach();
    try {
        for (auto& hk : d.hotkeys)
            d.ungrab(hk);
        std::lock_guard lock(d.ctrl_mutex);
        d.restore_locked();
    } catch (...) {
    }
}

HookHandle X11KeyboardHook::subscribe(KeyHandler handler) {
    std::lock_guard lock(impl_->handlers_mutex);
    const HookHandle handle = impl_->next_handle++;
    impl_->handlers.emplace(handle, std::move(handler));
    return handle;
}

void X11KeyboardHook::unsubscribe(HookHandle handle) {
    bool last = false;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        if (impl_->handlers.erase(handle) == 0)
            throw HandleNotFound("keyboard hook handle " + std::to_string(handle) + " not found");
        last = impl_->handlers.empty();
    }
    // Nobody listens any more (replacement is off): give the borrowed key codes back now.
    if (last)
        restore_keycodes();
}

void X11KeyboardHook::send(const std::string& key_name) {
    Impl& d = *impl_;
    const auto sym = keysym_for_name(key_name);
    if (!sym)
        throw std::invalid_argument("unknown key name");
    std::lock_guard lock(d.ctrl_mutex);
    int kc = d.real_keycode(*sym);
    bool mapped_new = false;
    if (kc == 0)
        kc = d.borrowed_code_for(*sym, {}, mapped_new);
    if (kc == 0)
        throw std::runtime_error("no key code for a named key");
    if (mapped_new)
        XSync(d.ctrl, False);
    const auto held = d.release_held_modifiers();
    d.fake_press_release(kc);
    d.press_again(held);
    // Requests on one connection are carried out in order: no round trip needed here.
    XFlush(d.ctrl);
    d.last_typing = Clock::now();
    d.wake();
}

void X11KeyboardHook::write(const std::string& text) {
    Impl& d = *impl_;
    const std::u32string cps = decode_utf8(text);
    if (cps.empty())
        return;
    std::lock_guard lock(d.ctrl_mutex);
    std::vector<int> codes;
    bool mapped_new = false;
    for (char32_t cp : cps) {
        int kc = 0;
        if (cp == U'\n' || cp == U'\r')
            kc = d.real_keycode(XK_Return);
        else if (cp == U'\t')
            kc = d.real_keycode(XK_Tab);
        else if (cp == U'\b')
            kc = d.real_keycode(XK_BackSpace);
        if (kc == 0)
            kc = d.borrowed_code_for(keysym_for_char(cp), codes, mapped_new);
        if (kc != 0)
            codes.push_back(kc);
    }
    if (mapped_new)
        XSync(d.ctrl, False);
    const auto held = d.release_held_modifiers();
    const bool caps = d.caps_locked();
    if (caps)
        d.set_caps_lock(false);
    for (int kc : codes)
        d.fake_press_release(kc);
    if (caps)
        d.set_caps_lock(true);
    d.press_again(held);
    XFlush(d.ctrl);
    d.last_typing = Clock::now();
    d.wake();
}

bool X11KeyboardHook::add_hotkey(const std::string& combination, std::function<void()> callback) {
    Impl& d = *impl_;
    Impl::Hotkey hk;
    hk.combination = combination;
    hk.callback = std::move(callback);
    std::string rest = lower(combination);
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const auto plus = rest.find('+', pos);
        parts.push_back(trim(rest.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos)));
        if (plus == std::string::npos)
            break;
        pos = plus + 1;
    }
    bool valid = !parts.empty() && !parts.back().empty();
    for (std::size_t i = 0; valid && i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "ctrl" || p == "control" || p == "right ctrl")
            hk.modifiers |= ControlMask;
        else if (p == "shift" || p == "right shift" || p == "maj")
            hk.modifiers |= ShiftMask;
        else if (p == "alt")
            hk.modifiers |= Mod1Mask;
        else if (p == "windows" || p == "left windows" || p == "super" || p == "win")
            hk.modifiers |= Mod4Mask;
        else if (p == "alt gr")
            hk.modifiers |= Mod5Mask;
        else
            valid = false;
    }
    std::optional<std::uint32_t> sym;
    if (valid)
        sym = keysym_for_name(parts.back());
    if (!sym) {
        console::print_line("[Avertissement] Raccourci global invalide : " + combination);
        return false;
    }
    hk.keysym = xkb_keysym_to_lower(*sym);

    auto promise = std::make_shared<std::promise<bool>>();
    auto result = promise->get_future();
    {
        std::lock_guard lock(d.request_mutex);
        d.requests.push_back([&d, hk = std::move(hk), promise]() mutable {
            const bool ok = d.grab(hk);
            // Kept even when not grabbed, so a later mapping change can still grab it.
            d.hotkeys.push_back(std::move(hk));
            promise->set_value(ok);
        });
    }
    d.wake();
    bool ok = false;
    if (result.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
        ok = result.get();
    if (!ok)
        console::print_line("[Avertissement] Le raccourci global " + combination +
                            " n'a pas pu être enregistré (déjà utilisé par un autre programme ?).");
    return ok;
}

std::vector<int> X11KeyboardHook::borrowed_keycodes() const {
    std::lock_guard lock(impl_->ctrl_mutex);
    std::vector<int> out;
    for (const auto& entry : impl_->borrowed)
        out.push_back(entry.first);
    return out;
}

void X11KeyboardHook::restore_keycodes() {
    std::lock_guard lock(impl_->ctrl_mutex);
    impl_->restore_locked();
}

void X11KeyboardHook::set_restore_delay(std::chrono::milliseconds delay) {
    impl_->restore_delay_ms = delay.count();
}

std::shared_ptr<KeyboardHook> create_keyboard_hook(std::string* reason) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (reason)
            *reason = "aucun affichage X (DISPLAY n'est pas défini)";
        return nullptr;
    }
    try {
        return std::make_shared<X11KeyboardHook>(display);
    } catch (const std::exception& e) {
        if (reason)
            *reason = e.what();
        return nullptr;
    }
}

}  // namespace platform::x11
