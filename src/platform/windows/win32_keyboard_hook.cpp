#include "win32_keyboard_hook.h"

#include "win32_applications.h"
#include "win32_hook_thread.h"
#include "win32_key_names.h"
#include "win32_keyboard_hook_internal.h"
#include "win32_text.h"
#include "win32_typist.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/thread_name.h"
#include "core/port/key_handlers.h"

namespace platform::win32 {
namespace {

// The Windows backend, along the road of a key: the hook thread observes (and holds input
// back during an edit), the dispatcher thread names each key and runs the handlers (the
// delivery thread), the typist types. Edits are made from the caller's thread (the listener's).
class Win32KeyboardHook final : public platform::KeyboardHook {
public:
    Win32KeyboardHook();
    ~Win32KeyboardHook() override;

    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    HotkeyResult add_hotkey(const std::string& combination,
                            std::function<void()> callback) override;
    EditResult begin_edit() override;
    bool can_write(const std::string& text) override;
    EditResult end_edit() override;
    std::string focused_application() override { return foreground_application_.name(); }
    void set_notice_handler(NoticeHandler handler) override {
        hook_thread_->set_notice_handler(std::move(handler));
    }
    std::string previous_application() override { return win32::previous_application(); }

private:
    void _post(const HookItem& item);
    void _dispatcher_main();
    void _dispatch(const HookItem& item);
    bool _editing_here() const;

    KeyHandlers handlers_;

    std::mutex hotkeys_mutex_;
    std::map<int, std::shared_ptr<std::function<void()>>> hotkeys_;
    int next_hotkey_id_ = 1;

    // Hook thread -> dispatcher.
    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<HookItem> queue_;
    bool stopping_ = false;
    int reached_marker_ = 0;  // the latest marker the dispatcher has come to

    KeyNamer namer_;  // dispatcher thread only

    // The edit under way (on `edit_thread_`).
    std::mutex typist_mutex_;
    Typist typist_;
    std::unique_lock<std::mutex> edit_lock_;
    std::thread::id edit_thread_;

    ForegroundApplication foreground_application_;
    ForegroundReach foreground_reach_;

    std::thread dispatcher_thread_;
    std::unique_ptr<HookThread> hook_thread_;
};

Win32KeyboardHook::Win32KeyboardHook() {
    dispatcher_thread_ = std::thread([this] { _dispatcher_main(); });
    hook_thread_ = std::make_unique<HookThread>(
        [this](const HookItem& item) { _post(item); },
        // The hooks are not shown the input of the secure desktop, nor (as this program's
        // input does not reach them) that of windows of a higher integrity level.
        [this] { return !foreground_reach_.out_of_reach().empty(); });
}

Win32KeyboardHook::~Win32KeyboardHook() {
    hook_thread_.reset();
    {
        const std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    if (dispatcher_thread_.joinable()) {
        // The last owner may let go of the hook from inside a handler.
        if (dispatcher_thread_.get_id() == std::this_thread::get_id())
            dispatcher_thread_.detach();
        else
            dispatcher_thread_.join();
    }
}

void Win32KeyboardHook::_post(const HookItem& item) {
    {
        const std::lock_guard lock(queue_mutex_);
        queue_.push_back(item);
    }
    queue_cv_.notify_all();
}

void Win32KeyboardHook::_dispatcher_main() {
    threads::set_current_name("orva-win-dispatch");
    for (;;) {
        HookItem item;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            item = queue_.front();
            queue_.pop_front();
            if (item.kind == HookItem::Kind::marker) {
                reached_marker_ = item.id;
                queue_cv_.notify_all();
                continue;
            }
        }
        // A failing handler or hotkey callback costs that one key press, not the thread.
        try {
            _dispatch(item);
        } catch (const std::exception& e) {
            console::print_line(std::string("[Erreur] Traitement d'une touche : ") + e.what());
        } catch (...) {
            console::print_line("[Erreur] Traitement d'une touche : erreur inconnue");
        }
    }
}

void Win32KeyboardHook::_dispatch(const HookItem& item) {
    switch (item.kind) {
        case HookItem::Kind::key:
            for (const KeyEvent& event : namer_.events_of(item.key))
                handlers_.deliver(event);
            return;
        case HookItem::Kind::click:
            handlers_.deliver({KeyEvent::Kind::click, MOUSE_CLICK});
            return;
        case HookItem::Kind::window_change:
            handlers_.deliver({KeyEvent::Kind::window_change, WINDOW_CHANGE});
            return;
        case HookItem::Kind::hotkey: {
            std::shared_ptr<std::function<void()>> callback;
            {
                const std::lock_guard lock(hotkeys_mutex_);
                const auto found = hotkeys_.find(item.id);
                if (found != hotkeys_.end())
                    callback = found->second;
            }
            if (callback && *callback)
                (*callback)();
            return;
        }
        case HookItem::Kind::marker:
            return;
    }
}

HookHandle Win32KeyboardHook::subscribe(KeyHandler handler) {
    return handlers_.add(std::move(handler));
}

void Win32KeyboardHook::unsubscribe(HookHandle handle) { handlers_.remove(handle); }

bool Win32KeyboardHook::_editing_here() const {
    return edit_lock_.owns_lock() && edit_thread_ == std::this_thread::get_id();
}

void Win32KeyboardHook::send(const std::string& key_name) {
    if (_editing_here()) {
        typist_.send(key_name);
        return;
    }
    const std::lock_guard lock(typist_mutex_);
    typist_.send(key_name);
}

void Win32KeyboardHook::write(const std::string& text) {
    if (_editing_here()) {
        typist_.write(text);
        return;
    }
    const std::lock_guard lock(typist_mutex_);
    typist_.write(text);
}

EditResult Win32KeyboardHook::begin_edit() {
    // Input the system would drop without a word is not sent at all.
    if (std::string window = foreground_reach_.out_of_reach(); !window.empty())
        return {EditStatus::out_of_reach, std::move(window)};
    std::unique_lock lock(typist_mutex_);
    // The user's keys are held back from now on; once the dispatcher has come to the marker,
    // every key that reached an application before has been handed to the handlers.
    const int marker = hook_thread_->hold_input();
    if (dispatcher_thread_.get_id() != std::this_thread::get_id()) {
        std::unique_lock queue(queue_mutex_);
        queue_cv_.wait(queue, [&] { return stopping_ || reached_marker_ >= marker; });
    }
    typist_.begin_batch();
    edit_lock_ = std::move(lock);
    edit_thread_ = std::this_thread::get_id();
    return {};
}

bool Win32KeyboardHook::can_write(const std::string& text) {
    // Unicode packets type any character; only text that is no UTF-8 cannot be typed.
    try {
        from_utf8(text);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

EditResult Win32KeyboardHook::end_edit() {
    if (!_editing_here())
        return {};
    // One SendInput call for the whole edit, the held-back keys behind it.
    const bool typed = hook_thread_->release_input(typist_.end_batch());
    edit_thread_ = {};
    edit_lock_.unlock();
    edit_lock_ = {};
    if (!typed)
        return {EditStatus::refused, {}};
    return {};
}

HotkeyResult Win32KeyboardHook::add_hotkey(const std::string& combination,
                                           std::function<void()> callback) {
    const auto parsed = parse_hotkey(combination);
    if (!parsed)
        return {HotkeyStatus::invalid, {}};
    int id;
    {
        const std::lock_guard lock(hotkeys_mutex_);
        id = next_hotkey_id_++;
        hotkeys_.emplace(id, std::make_shared<std::function<void()>>(std::move(callback)));
    }
    const DWORD error = hook_thread_->register_hotkey(id, *parsed);
    if (error == 0)
        return {};
    {
        const std::lock_guard lock(hotkeys_mutex_);
        hotkeys_.erase(id);
    }
    return {HotkeyStatus::taken, system_message(error)};
}

}  // namespace

void unhook(HHOOK hook) {
    if (UnhookWindowsHookEx(hook))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_HOOK_HANDLE)
        return;
    throw std::system_error(static_cast<int>(error), std::system_category(), "UnhookWindowsHookEx");
}

std::shared_ptr<platform::KeyboardHook> create_keyboard_hook() {
    return std::make_shared<Win32KeyboardHook>();
}

}  // namespace platform::win32
