#pragma once
// Which application has the keyboard focus, for the list of excluded applications: the class
// (WM_CLASS) of the client window that has the focus.
//
// The focused window is the one the window manager names in _NET_ACTIVE_WINDOW on the root
// window. Without a window manager that sets it (or while it names none), it is the X input
// focus (under "pointer root" focus, the top-level window below the pointer), taken up to the
// client window that carries WM_CLASS, or down to it when the focus sits on a frame.
//
// On an xcb connection of its own, asked by the typing thread and the GUI thread (one at a
// time). The record thread only notes where the focus went (note_focus), and never waits.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform::x11 {

class Applications {
public:
    // Opens the connection to `display_name` (null: $DISPLAY). Throws std::runtime_error (French
    // reason) when that fails.
    explicit Applications(const char* display_name);
    ~Applications();
    Applications(const Applications&) = delete;
    Applications& operator=(const Applications&) = delete;

    // The class of the focused window's application; empty when no window has the focus or
    // it has no class. Kept per window until the focus moves, and for CACHE_LIFETIME at most
    // (a window id can come back on another client's window).
    std::string focused();
    // The class of the window that had the focus most recently and belongs to another process
    // than this one (by its _NET_WM_PID); empty when none is known.
    std::string previous();
    // Record thread: the focus arrived at `window`.
    void note_focus(uint32_t window);

    static constexpr auto CACHE_LIFETIME = std::chrono::seconds(30);

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        bool found = false;
        std::string name;
        uint32_t pid = 0;  // 0: not told
    };
    struct Cached {
        std::string name;
        std::uint64_t focus_moves;
        Clock::time_point at;
    };

    xcb_window_t _focused_window();
    // The client window at or around `window` (up, then down) and its class and process.
    Client _client_of(xcb_window_t window);
    // WM_CLASS of `window`: its class, else its instance name; no value without the property.
    std::optional<std::string> _class_of(xcb_window_t window);
    uint32_t _pid_of(xcb_window_t window);
    xcb_window_t _parent_of(xcb_window_t window);
    xcb_atom_t _atom(const char* name);

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t net_active_window_ = 0;
    xcb_atom_t net_wm_pid_ = 0;

    std::mutex mutex_;  // the connection's round trips and the cache
    std::map<xcb_window_t, Cached> cache_;

    std::mutex recent_mutex_;      // taken by the record thread: held for no round trip
    std::deque<uint32_t> recent_;  // focused windows, newest last
    std::atomic<std::uint64_t> focus_moves_{0};
};

}  // namespace platform::x11
