#include "platform/x11/x11_keyboard_hook.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/console.h"
#include "base/thread_name.h"
#include "core/port/key_handlers.h"
#include "platform/x11/applications.h"
#include "platform/x11/hotkeys.h"
#include "platform/x11/keymap.h"
#include "platform/x11/record.h"
#include "platform/x11/typist.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How long an edit waits for its marker to come back through the stream.
constexpr auto MARKER_TIMEOUT = std::chrono::milliseconds(250);
// A burst of mapping changes settles before the keymap is loaded again.
constexpr auto KEYMAP_SETTLE = std::chrono::milliseconds(50);
// How soon the record thread tries again what an edit held up.
constexpr int RETRY_MS = 5;

int _ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The server went away: Xlib would end the whole process from this thread. The program ends
// in order from its main thread instead (Qt notices the same loss there); this thread stops.
void _connection_lost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// Xlib's own handler for a lost connection ends the process from whatever thread met it; this
// one returns, and each display's exit handler decides (ours: the one above; the others keep
// Xlib's, which ends the process).
int _quiet_io_error(Display*) { return 0; }

void _report_thread_failure(const char* what) {
    console::print_line(std::string("[Erreur] Hook clavier X11 : ") + what);
}

// Mouse buttons that may move the insertion point or change the selection (not the wheel).
bool _is_click(int button) { return button >= 1 && button <= 3 || button >= 8; }

}  // namespace

struct X11KeyboardHook::Impl {
    Display* ctrl = nullptr;            // XTEST, mappings, grabs of the server, RECORD control
    xcb_connection_t* xconn = nullptr;  // keymap, hotkey grabs (record thread)
    xcb_window_t root = 0;
    uint8_t xkb_event_base = 0;
    int wake_pipe[2] = {-1, -1};

    std::unique_ptr<Typist> typist;
    std::unique_ptr<RecordStream> record;
    Keymap keymap;                     // record thread
    std::unique_ptr<Hotkeys> hotkeys;  // record thread
    std::unique_ptr<Applications>
        applications;  // typing and GUI threads; noted by the record thread

    // The record thread's round trips on `xconn` are kept out of edits: an edit holds the
    // server, so a request of another connection of ours would wait for its end, and the
    // record thread with it. The record thread only ever tries this lock.
    std::mutex xconn_mutex;
    std::unique_lock<std::mutex> edit_xconn_lock;

    bool keymap_dirty = false;
    Clock::time_point keymap_dirty_since{};
    uint32_t focus_window = 0;
    bool own_presses = false;  // between an opening and a closing marker of the typist

    std::mutex request_mutex;
    std::deque<std::function<void()>> requests;  // run on the record thread

    KeyHandlers handlers;

    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};  // the connection to the server is gone
    std::thread record_thread;

    ~Impl() {
        record.reset();
        typist.reset();
        applications.reset();
        if (xconn)
            xcb_disconnect(xconn);
        if (ctrl)
            XCloseDisplay(ctrl);
        for (int fd : wake_pipe)
            if (fd >= 0)
                ::close(fd);
    }

    void wake() {
        if (wake_pipe[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(wake_pipe[1], &c, 1);
        }
    }

    // ---------------- on the record thread ----------------

    // A failing handler costs that press: its line is printed, and the stream goes on.
    void deliver(const KeyEvent& event) {
        try {
            handlers.deliver(event);
        } catch (const std::exception& e) {
            _report_thread_failure(e.what());
        }
    }

    void on_key_press(int keycode, uint16_t state) {
        if (own_presses)
            return;  // the typist's, between its markers
        if (keymap_dirty)
            reload_keymap();
        if (const auto event = keymap.event_of(static_cast<xcb_keycode_t>(keycode), state))
            deliver(*event);
    }

    void on_focus_in(uint32_t window) {
        if (window == focus_window)
            return;
        focus_window = window;
        deliver({KeyEvent::Kind::window_change, WINDOW_CHANGE});
    }

    // Loads the changed keymap unless an edit holds the server (then later).
    void reload_keymap() {
        std::unique_lock lock(xconn_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        if (keymap.reload(xconn))
            hotkeys->regrab(keymap);
        keymap_dirty = false;
    }

    void on_x_event(xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            const auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
            for (const auto& callback : hotkeys->matching(kp->detail, kp->state))
                callback();
        } else if (type == XCB_MAPPING_NOTIFY || (xkb_event_base && type == xkb_event_base)) {
            if (!keymap_dirty)
                keymap_dirty_since = Clock::now();
            keymap_dirty = true;
            typist->mapping_changed();
        }
    }

    void run_requests() {
        std::unique_lock lock(xconn_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard guard(request_mutex);
            todo.swap(requests);
        }
        for (auto& r : todo)
            r();
    }

    bool requests_waiting() {
        std::lock_guard guard(request_mutex);
        return !requests.empty();
    }

    // How long the loop may sleep: until the next piece of timed work, or without limit.
    // Typing, requests and stop wake it through the pipe, so an idle program never wakes.
    int next_wakeup_ms() {
        std::optional<Clock::time_point> next = typist->next_restore();
        auto consider = [&next](Clock::time_point t) {
            if (!next || t < *next)
                next = t;
        };
        if (keymap_dirty)
            consider(keymap_dirty_since + KEYMAP_SETTLE + std::chrono::milliseconds(1));
        if (requests_waiting())
            consider(Clock::now() + std::chrono::milliseconds(RETRY_MS));
        if (!next)
            return -1;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
        return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }

    void record_loop() {
        threads::set_current_name("orva-x11-record");
        const int data_fd = record->fd();
        const int x_fd = xcb_get_file_descriptor(xconn);
        bool disabling = false;
        Clock::time_point disable_deadline{};
        for (;;) {
            try {
                if (stopping && !disabling) {
                    disabling = true;
                    disable_deadline = Clock::now() + std::chrono::milliseconds(500);
                    std::lock_guard lock(typist->mutex());
                    record->disable();
                }
                if (lost || (disabling && (record->ended() || Clock::now() > disable_deadline)))
                    return;

                pollfd fds[3] = {
                    {data_fd, POLLIN, 0}, {x_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
                ::poll(fds, 3, disabling ? 20 : next_wakeup_ms());
                if (fds[2].revents & POLLIN) {
                    char buf[64];
                    [[maybe_unused]] auto n = ::read(wake_pipe[0], buf, sizeof buf);
                }
                record->process();
                while (xcb_generic_event_t* ev = xcb_poll_for_event(xconn)) {
                    on_x_event(ev);
                    std::free(ev);
                }
                if (xcb_connection_has_error(xconn) || lost) {
                    lost = true;
                    return;  // nothing left to observe; the program's end is not this thread's
                }
                run_requests();
                if (keymap_dirty && Clock::now() - keymap_dirty_since > KEYMAP_SETTLE)
                    reload_keymap();
                typist->restore_if_idle();
            } catch (const std::exception& e) {
                if (lost || xcb_connection_has_error(xconn))
                    return;
                _report_thread_failure(e.what());
                if (stopping)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------

X11KeyboardHook::X11KeyboardHook(const char* display_name) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    XSetErrorHandler(_ignore_x_error);
    XSetIOErrorHandler(_quiet_io_error);
    d.ctrl = XOpenDisplay(display_name);
    if (!d.ctrl)
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    XSetIOErrorExitHandler(d.ctrl, _connection_lost, &d.lost);
    int major = 0, minor = 0, ev = 0, err = 0;
    if (!XRecordQueryVersion(d.ctrl, &major, &minor))
        throw std::runtime_error("le serveur X n'a pas l'extension RECORD");
    if (!XTestQueryExtension(d.ctrl, &ev, &err, &major, &minor))
        throw std::runtime_error("le serveur X n'a pas l'extension XTEST");
    int screen = 0;
    d.xconn = xcb_connect(display_name, &screen);
    if (!d.xconn || xcb_connection_has_error(d.xconn))
        throw std::runtime_error("impossible d'ouvrir l'affichage X");
    auto it = xcb_setup_roots_iterator(xcb_get_setup(d.xconn));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    d.root = it.data->root;
    if (!d.keymap.setup(d.xconn, &d.xkb_event_base))
        throw std::runtime_error("le serveur X n'a pas l'extension XKB");
    d.hotkeys = std::make_unique<Hotkeys>(d.xconn, d.root);
    if (::pipe(d.wake_pipe) != 0)
        throw std::runtime_error("pipe");

    d.typist = std::make_unique<Typist>(d.ctrl);
    d.applications = std::make_unique<Applications>(display_name);
    RecordStream::Callbacks callbacks;
    callbacks.key_press = [&d](int keycode, uint16_t state) { d.on_key_press(keycode, state); };
    callbacks.button_press = [&d](int button) {
        if (_is_click(button))
            d.deliver({KeyEvent::Kind::click, MOUSE_CLICK});
    };
    callbacks.focus_in = [&d](uint32_t window) {
        d.applications->note_focus(window);
        d.on_focus_in(window);
    };
    callbacks.marker = [&d](unsigned long sequence) {
        d.own_presses = d.typist->note_marker(sequence);
    };
    d.record = std::make_unique<RecordStream>(d.ctrl, display_name, std::move(callbacks));
    XSetIOErrorExitHandler(d.record->connection(), _connection_lost, &d.lost);
    d.record_thread = std::thread([&d] { d.record_loop(); });
}

X11KeyboardHook::~X11KeyboardHook() {
    Impl& d = *impl_;
    d.stopping = true;
    d.wake();
    if (d.record_thread.joinable())
        d.record_thread.join();
    if (d.lost)
        return;
    try {
        d.hotkeys->ungrab_all();
        d.typist->restore_keycodes();
    } catch (...) {
    }
}

HookHandle X11KeyboardHook::subscribe(KeyHandler handler) {
    return impl_->handlers.add(std::move(handler));
}

void X11KeyboardHook::unsubscribe(HookHandle handle) {
    impl_->handlers.remove(handle);
    // Nobody listens any more (replacement is off): give the borrowed key codes back now.
    if (impl_->handlers.size() == 0)
        restore_keycodes();
}

void X11KeyboardHook::send(const std::string& key_name) { impl_->typist->send(key_name); }

void X11KeyboardHook::write(const std::string& text) {
    if (!text.empty())
        impl_->typist->write(text);
}

EditResult X11KeyboardHook::begin_edit() {
    Impl& d = *impl_;
    if (d.lost)
        return {EditStatus::unavailable};
    std::unique_lock xconn(d.xconn_mutex);
    if (!d.typist->begin_edit(MARKER_TIMEOUT))
        return {EditStatus::no_answer};
    d.edit_xconn_lock = std::move(xconn);
    return {};
}

bool X11KeyboardHook::can_write(const std::string& text) { return impl_->typist->can_write(text); }

EditResult X11KeyboardHook::end_edit() {
    Impl& d = *impl_;
    d.typist->end_edit();
    if (d.edit_xconn_lock.owns_lock())
        d.edit_xconn_lock.unlock();
    d.wake();  // what the edit held up, and the pool's idle timer
    return {};
}

std::string X11KeyboardHook::focused_application() {
    if (impl_->lost)
        return {};
    return impl_->applications->focused();
}

std::string X11KeyboardHook::previous_application() {
    if (impl_->lost)
        return {};
    return impl_->applications->previous();
}

HotkeyResult X11KeyboardHook::add_hotkey(const std::string& combination,
                                         std::function<void()> callback) {
    Impl& d = *impl_;
    const auto parsed = Hotkeys::parse(combination);
    if (!parsed)
        return {HotkeyStatus::invalid, {}};
    auto promise = std::make_shared<std::promise<bool>>();
    auto result = promise->get_future();
    {
        std::lock_guard lock(d.request_mutex);
        d.requests.push_back([&d, combination = *parsed, callback = std::move(callback), promise] {
            promise->set_value(d.hotkeys->add(combination, callback, d.keymap));
        });
    }
    d.wake();
    if (result.wait_for(std::chrono::seconds(3)) == std::future_status::ready && result.get())
        return {};
    return {HotkeyStatus::taken, {}};
}

std::vector<int> X11KeyboardHook::borrowed_keycodes() const {
    return impl_->typist->borrowed_keycodes();
}

void X11KeyboardHook::restore_keycodes() { impl_->typist->restore_keycodes(); }

void X11KeyboardHook::set_restore_delay(std::chrono::milliseconds delay) {
    impl_->typist->set_restore_delay(delay);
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
