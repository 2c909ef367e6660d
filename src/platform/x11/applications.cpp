#include "platform/x11/applications.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::x11 {

namespace {

// How far the search goes: ancestors up to the root, and below a frame a few levels.
constexpr int MAX_DEPTH_UP = 64;
constexpr int MAX_DEPTH_DOWN = 3;
constexpr std::size_t MAX_VISITED_DOWN = 256;
constexpr std::size_t MAX_RECENT = 16;
constexpr std::size_t MAX_CACHED = 64;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// The reply of a request; an error (a window gone meanwhile) gives none. Errors are taken here,
// so that none waits in the connection's event queue, which nobody reads.
template <typename T, typename Cookie, typename Fetch>
Reply<T> _reply(xcb_connection_t* conn, Fetch fetch, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(fetch(conn, cookie, &error));
    std::free(error);
    return reply;
}

}  // namespace

Applications::Applications(const char* display_name) {
    int screen = 0;
    conn_ = xcb_connect(display_name, &screen);
    if (!conn_ || xcb_connection_has_error(conn_)) {
        if (conn_)
            xcb_disconnect(conn_);
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    net_active_window_ = _atom("_NET_ACTIVE_WINDOW");
    net_wm_pid_ = _atom("_NET_WM_PID");
}

Applications::~Applications() {
    if (conn_)
        xcb_disconnect(conn_);
}

xcb_atom_t Applications::_atom(const char* name) {
    const auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    auto reply = _reply<xcb_intern_atom_reply_t>(conn_, xcb_intern_atom_reply, cookie);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

void Applications::note_focus(uint32_t window) {
    ++focus_moves_;
    std::lock_guard lock(recent_mutex_);
    if (!recent_.empty() && recent_.back() == window)
        return;
    recent_.push_back(window);
    if (recent_.size() > MAX_RECENT)
        recent_.pop_front();
}

std::string Applications::focused() {
    std::lock_guard lock(mutex_);
    if (xcb_connection_has_error(conn_))
        return {};
    const xcb_window_t window = _focused_window();
    if (window == XCB_WINDOW_NONE)
        return {};
    const std::uint64_t moves = focus_moves_.load();
    const Clock::time_point now = Clock::now();
    if (auto it = cache_.find(window); it != cache_.end()) {
        if (it->second.focus_moves == moves && now - it->second.at < CACHE_LIFETIME)
            return it->second.name;
        cache_.erase(it);
    }
    const Client client = _client_of(window);
    if (cache_.size() >= MAX_CACHED)
        cache_.clear();
    cache_[window] = Cached{client.name, moves, now};
    return client.name;
}

std::string Applications::previous() {
    std::deque<uint32_t> recent;
    {
        std::lock_guard lock(recent_mutex_);
        recent = recent_;
    }
    std::lock_guard lock(mutex_);
    if (xcb_connection_has_error(conn_))
        return {};
    const auto own_pid = static_cast<uint32_t>(::getpid());
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        const Client client = _client_of(*it);
        if (client.found && !client.name.empty() && client.pid != own_pid)
            return client.name;
    }
    return {};
}

xcb_window_t Applications::_focused_window() {
    if (net_active_window_ != XCB_ATOM_NONE) {
        const auto cookie =
            xcb_get_property(conn_, 0, root_, net_active_window_, XCB_ATOM_WINDOW, 0, 1);
        auto reply = _reply<xcb_get_property_reply_t>(conn_, xcb_get_property_reply, cookie);
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
            xcb_get_property_value_length(reply.get()) >= 4) {
            const auto active =
                *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            if (active != XCB_WINDOW_NONE)
                return active;
        }
    }
    auto focus = _reply<xcb_get_input_focus_reply_t>(conn_, xcb_get_input_focus_reply,
                                                     xcb_get_input_focus(conn_));
    if (!focus)
        return XCB_WINDOW_NONE;
    xcb_window_t window = focus->focus;
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT) {
        // The focus follows the pointer: the top-level window below it.
        auto pointer = _reply<xcb_query_pointer_reply_t>(conn_, xcb_query_pointer_reply,
                                                         xcb_query_pointer(conn_, root_));
        window = pointer ? pointer->child : XCB_WINDOW_NONE;
    }
    if (window == root_)
        return XCB_WINDOW_NONE;
    return window;
}

Applications::Client Applications::_client_of(xcb_window_t window) {
    Client client;
    // Up: the focus is on the client window or on a window inside it.
    xcb_window_t w = window;
    for (int depth = 0; depth < MAX_DEPTH_UP && w != XCB_WINDOW_NONE && w != root_; ++depth) {
        if (auto name = _class_of(w)) {
            client.found = true;
            client.name = std::move(*name);
            client.pid = _pid_of(w);
            return client;
        }
        w = _parent_of(w);
    }
    // Down: the focus is on a window manager's frame around the client window.
    std::vector<xcb_window_t> level{window};
    std::size_t visited = 0;
    for (int depth = 0; depth < MAX_DEPTH_DOWN && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t parent : level) {
            auto tree = _reply<xcb_query_tree_reply_t>(conn_, xcb_query_tree_reply,
                                                       xcb_query_tree(conn_, parent));
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < count && visited < MAX_VISITED_DOWN; ++i, ++visited) {
                if (auto name = _class_of(children[i])) {
                    client.found = true;
                    client.name = std::move(*name);
                    client.pid = _pid_of(children[i]);
                    return client;
                }
                next.push_back(children[i]);
            }
        }
        level.swap(next);
    }
    return client;
}

std::optional<std::string> Applications::_class_of(xcb_window_t window) {
    const auto cookie =
        xcb_get_property(conn_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    auto reply = _reply<xcb_get_property_reply_t>(conn_, xcb_get_property_reply, cookie);
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return std::nullopt;
    // "instance\0class\0"
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string value(data,
                            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const std::size_t end_of_instance = value.find('\0');
    const std::string instance = value.substr(0, end_of_instance);
    std::string cls;
    if (end_of_instance != std::string::npos) {
        cls = value.substr(end_of_instance + 1);
        if (const std::size_t end = cls.find('\0'); end != std::string::npos)
            cls.resize(end);
    }
    return cls.empty() ? instance : cls;
}

uint32_t Applications::_pid_of(xcb_window_t window) {
    if (net_wm_pid_ == XCB_ATOM_NONE)
        return 0;
    const auto cookie = xcb_get_property(conn_, 0, window, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1);
    auto reply = _reply<xcb_get_property_reply_t>(conn_, xcb_get_property_reply, cookie);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t Applications::_parent_of(xcb_window_t window) {
    auto tree =
        _reply<xcb_query_tree_reply_t>(conn_, xcb_query_tree_reply, xcb_query_tree(conn_, window));
    return tree ? tree->parent : XCB_WINDOW_NONE;
}

}  // namespace platform::x11
