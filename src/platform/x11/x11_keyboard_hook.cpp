#include "platform/x11/x11_keyboard_hook.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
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
#include <set>
#include <stdexcept>
#include <thread>

#include "base/console.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "core/port/key_handlers.h"
#include "platform/x11/applications.h"
#include "platform/x11/hotkeys.h"
#include "platform/x11/keymap.h"
#include "platform/x11/record.h"
#include "platform/x11/typist.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How long an edit waits for its marker to come back through the stream (the server is held
// meanwhile: well within Typist::EDIT_LIMIT).
constexpr auto MARKER_TIMEOUT = std::chrono::milliseconds(25);
// A burst of mapping changes settles before the keymap is loaded again.
constexpr auto KEYMAP_SETTLE = std::chrono::milliseconds(50);
// How soon the record thread tries again what an edit held up.
constexpr int RETRY_MS = 5;

int _ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The server went away: Xlib would end the whole process from this thread. The program ends
// in order from its main thread instead (Qt notices the same loss there); this thread stops.
void _connection_lost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// The data connection of the RECORD stream ended (another client ended it, or the server is
// going away): the record thread finds out which, and opens the stream again.
void _record_ended(Display*, void* ended) { static_cast<std::atomic<bool>*>(ended)->store(true); }

// Xlib's own handler for a lost connection ends the process from whatever thread met it; this
// one returns, and each display's exit handler decides (ours: the ones above; the others keep
// Xlib's, which ends the process).
int _quiet_io_error(Display*) { return 0; }

void _report_thread_failure(const char* what) {
    console::print_line(std::string("[Erreur] Hook clavier X11 : ") + what);
}

// Mouse buttons that may move the insertion point or change the selection (not the wheel).
bool _is_click(int button) { return button >= 1 && button <= 3 || button >= 8; }

// What a key the user typed during an edit does to the text, as the typist reckons it.
Typist::Effect _effect_of(const std::optional<KeyEvent>& event) {
    using Kind = Typist::Effect::Kind;
    if (!event || event->kind == KeyEvent::Kind::modifier)
        return {Kind::none, 0};
    if (event->is_space())
        return {Kind::put, U' '};
    if (event->kind == KeyEvent::Kind::backspace)
        return {Kind::erase, 0};
    if (event->kind == KeyEvent::Kind::character) {
        const std::u32string cps = utf8::decode(event->name);
        if (cps.size() == 1)
            return {Kind::put, cps[0]};
    }
    return {Kind::unknown, 0};
}

// The XInput ids of the XTEST keyboards (what clients such as xdotool, and the typist, type
// through); empty when the server has no XInput 2.
std::set<int> _xtest_keyboards(Display* display) {
    std::set<int> ids;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success)
        return ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const std::string name = devices[i].name ? devices[i].name : "";
        if (devices[i].use == XISlaveKeyboard && name.size() >= 14 &&
            name.compare(name.size() - 14, 14, "XTEST keyboard") == 0)
            ids.insert(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
    return ids;
}

}  // namespace

struct X11KeyboardHook::Impl {
    std::string display_name;
    Display* ctrl = nullptr;            // RECORD control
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
    std::set<int> xtest_keyboards;             // record thread, after the start
    std::deque<KeyEvent> typed_during_edit;    // record thread: reported once the bracket ends
    RecordStream::Callbacks record_callbacks;  // to open the stream again
    std::atomic<bool> record_ended{false};     // its data connection ended

    std::mutex notice_mutex;
    NoticeHandler notice_handler;

    std::mutex request_mutex;
    std::deque<std::function<void()>> requests;  // run on the record thread

    KeyHandlers handlers;

    // Record thread: when a held key is next to be pressed again (Typist::press_held_keys_again).
    std::optional<Clock::time_point> press_again_at;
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

    void on_key_press(int keycode, uint16_t state, int device, unsigned long time) {
        // Without XInput 2 the device is unknown: a press inside a bracket is then the typist's.
        const bool xtest =
            device < 0 || xtest_keyboards.empty() || xtest_keyboards.count(device) != 0;
        if (!xtest)
            typist->note_device_key(keycode, true, time);
        if (typist->in_bracket()) {
            if (xtest) {
                typist->note_own_press(keycode);  // the typist's
                return;
            }
            // A keyboard's key typed during an edit (a server grab does not hold a device's
            // input): the typist puts it behind the edit, the handlers get it after.
            const auto event = keymap.event_of(static_cast<xcb_keycode_t>(keycode), state);
            typist->note_intruder(_effect_of(event));
            if (event)
                typed_during_edit.push_back(*event);
            return;
        }
        deliver_typed_during_edit();
        if (xtest)
            typist->note_xtest_press(keycode);
        if (keymap_dirty)
            reload_keymap();
        if (const auto event = keymap.event_of(static_cast<xcb_keycode_t>(keycode), state))
            deliver(*event);
    }

    void on_key_release(int keycode, int device, unsigned long time) {
        if (device >= 0 && !xtest_keyboards.empty() && xtest_keyboards.count(device) == 0)
            typist->note_device_key(keycode, false, time);
    }

    void on_marker(XID base, unsigned long sequence) {
        if (!typist->note_marker(base, sequence))
            deliver_typed_during_edit();
    }

    void deliver_typed_during_edit() {
        while (!typed_during_edit.empty()) {
            const KeyEvent event = std::move(typed_during_edit.front());
            typed_during_edit.pop_front();
            deliver(event);
        }
    }

    void notify(const BackendNotice& notice) {
        std::lock_guard lock(notice_mutex);
        if (notice_handler)
            notice_handler(notice);
    }

    // The RECORD stream's data connection ended while the server goes on (another client ended
    // it): a new stream, and the user is told. False when the server is gone too.
    bool restore_record() {
        std::unique_lock lock(xconn_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return true;  // an edit holds the server: next time round
        xcb_get_input_focus_reply_t* alive =
            xcb_get_input_focus_reply(xconn, xcb_get_input_focus(xconn), nullptr);
        std::free(alive);
        if (!alive || xcb_connection_has_error(xconn))
            return false;
        record.reset();
        record_ended = false;
        try {
            record = std::make_unique<RecordStream>(
                ctrl, display_name.empty() ? nullptr : display_name.c_str(), record_callbacks);
            XSetIOErrorExitHandler(record->connection(), _record_ended, &record_ended);
        } catch (const std::exception& e) {
            notify({BackendNotice::Kind::hook_lost, e.what()});
            return false;
        }
        notify({BackendNotice::Kind::hook_restored, {}});
        return true;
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
        if (press_again_at)
            consider(*press_again_at);
        if (!next)
            return -1;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
        return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }

    void record_loop() {
        threads::set_current_name("orva-x11-record");
        const int x_fd = xcb_get_file_descriptor(xconn);
        bool disabling = false;
        Clock::time_point disable_deadline{};
        for (;;) {
            try {
                if (stopping && !disabling) {
                    disabling = true;
                    disable_deadline = Clock::now() + std::chrono::milliseconds(500);
                    if (record && !record_ended)
                        record->disable();
                }
                if (lost || (disabling && (!record || record_ended || record->ended() ||
                                           Clock::now() > disable_deadline)))
                    return;
                if (!disabling && (record_ended || record->ended())) {
                    if (!restore_record()) {
                        if (!record_ended || xcb_connection_has_error(xconn))
                            lost = true;
                        if (lost)
                            return;  // nothing left to observe; the program's end is not ours
                    }
                    if (record_ended || record->ended()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_MS));
                        continue;
                    }
                }

                pollfd fds[3] = {
                    {record->fd(), POLLIN, 0}, {x_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
                ::poll(fds, 3, disabling ? 20 : next_wakeup_ms());
                if (fds[2].revents & POLLIN) {
                    char buf[64];
                    [[maybe_unused]] auto n = ::read(wake_pipe[0], buf, sizeof buf);
                }
                record->process();
                if (!typist->in_bracket())
                    deliver_typed_during_edit();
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
                press_again_at = typist->press_held_keys_again();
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
    d.display_name = display_name ? display_name : "";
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
    d.xtest_keyboards = _xtest_keyboards(d.ctrl);

    d.typist = std::make_unique<Typist>(display_name);
    d.applications = std::make_unique<Applications>(display_name);
    RecordStream::Callbacks& callbacks = d.record_callbacks;
    callbacks.key_press = [&d](int keycode, uint16_t state, int device, unsigned long time) {
        d.on_key_press(keycode, state, device, time);
    };
    callbacks.key_release = [&d](int keycode, int device, unsigned long time) {
        d.on_key_release(keycode, device, time);
    };
    callbacks.button_press = [&d](int button) {
        if (_is_click(button))
            d.deliver({KeyEvent::Kind::click, MOUSE_CLICK});
    };
    callbacks.focus_in = [&d](uint32_t window) {
        d.applications->note_focus(window);
        d.on_focus_in(window);
    };
    callbacks.marker = [&d](XID base, unsigned long sequence) { d.on_marker(base, sequence); };
    d.record = std::make_unique<RecordStream>(d.ctrl, display_name, callbacks);
    XSetIOErrorExitHandler(d.record->connection(), _record_ended, &d.record_ended);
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
    switch (d.typist->begin_edit(MARKER_TIMEOUT)) {
        case Typist::Begun::done:
            d.edit_xconn_lock = std::move(xconn);
            return {};
        case Typist::Begun::no_answer:
            return {EditStatus::no_answer};
        case Typist::Begun::keyboard_grabbed:
            return {EditStatus::keyboard_grabbed};
        case Typist::Begun::unavailable:
            break;
    }
    return {EditStatus::unavailable};
}

bool X11KeyboardHook::can_write(const std::string& text) { return impl_->typist->can_write(text); }

EditResult X11KeyboardHook::end_edit() {
    Impl& d = *impl_;
    const Typist::Ended ended = d.typist->end_edit();
    if (d.edit_xconn_lock.owns_lock())
        d.edit_xconn_lock.unlock();
    d.wake();  // what the edit held up, and the pool's idle timer
    if (ended == Typist::Ended::interrupted)
        return {EditStatus::interrupted};
    return {};
}

void X11KeyboardHook::set_notice_handler(NoticeHandler handler) {
    std::lock_guard lock(impl_->notice_mutex);
    impl_->notice_handler = std::move(handler);
}

unsigned long X11KeyboardHook::record_client() const { return impl_->record->client(); }

unsigned long X11KeyboardHook::typist_client() const { return impl_->typist->resource_base(); }

int X11KeyboardHook::watchdog_pid() const { return impl_->typist->watchdog_pid(); }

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
        d.requests.emplace_back(
            [&d, combination = *parsed, callback = std::move(callback), promise] {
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
