#include "win32_hook_thread.h"

#include "win32_text.h"

#include <wtsapi32.h>

#include <chrono>
#include <utility>

#include "base/console.h"
#include "base/thread_name.h"

namespace platform::win32 {
namespace {

constexpr UINT MSG_REGISTER_HOTKEY = WM_APP + 1;
constexpr UINT_PTR WATCHDOG_TIMER = 1;

// Tags of the events the hook thread injects itself: the user's held-back events typed again,
// and the closing event of each release (an unassigned key no application ever sees).
constexpr ULONG_PTR REPLAY_TAG = OWN_INPUT_TAG + 1;
constexpr ULONG_PTR END_TAG_BASE = OWN_INPUT_TAG + 0x10000;
constexpr WORD END_KEY = 0xE9;

// How long a release waits for its events to pass the hook.
constexpr auto RELEASE_TIMEOUT = std::chrono::milliseconds(500);

struct HotkeyRequest {
    int id;
    HotkeyCombination combination;
    std::promise<DWORD> result;  // 0 or the GetLastError() of RegisterHotKey
};

// The hook procedures run on the thread that installed them.
thread_local HookThread* t_owner = nullptr;

bool _is_up(WPARAM message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

// A held-back event as input to type again, exactly as it came.
INPUT _replay_input(WPARAM message, const KBDLLHOOKSTRUCT& info) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.dwExtraInfo = REPLAY_TAG;
    const DWORD up = _is_up(message) ? KEYEVENTF_KEYUP : 0;
    if (info.vkCode == VK_PACKET) {
        input.ki.wScan = static_cast<WORD>(info.scanCode);
        input.ki.dwFlags = KEYEVENTF_UNICODE | up;
    } else {
        input.ki.wVk = static_cast<WORD>(info.vkCode);
        input.ki.wScan = static_cast<WORD>(info.scanCode);
        input.ki.dwFlags = ((info.flags & LLKHF_EXTENDED) ? KEYEVENTF_EXTENDEDKEY : 0) | up;
    }
    return input;
}

INPUT _end_input(ULONG_PTR tag, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = END_KEY;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.ki.dwExtraInfo = tag;
    return input;
}

UINT _send(std::vector<INPUT>& inputs) {
    if (inputs.empty())
        return 0;
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace

HookThread::HookThread(std::function<void(const HookItem&)> post,
                       std::function<bool()> unseen_input_expected)
    : post_(std::move(post)), unseen_input_expected_(std::move(unseen_input_expected)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { _main(ready); });
    started.get();
}

HookThread::~HookThread() {
    if (const DWORD id = thread_id_.load())
        PostThreadMessageW(id, WM_QUIT, 0, 0);
    if (thread_.joinable())
        thread_.join();
}

void HookThread::_main(std::promise<void>& ready) {
    bool announced = false;
    threads::set_current_name("orva-win-hook");
    try {
        t_owner = this;
        MSG message;
        // Creates this thread's message queue before anyone posts to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id_ = GetCurrentThreadId();

        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &HookThread::_notify_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = NOTIFY_WINDOW_CLASS;
        RegisterClassExW(&window_class);  // fails harmlessly when already registered
        notify_window_ = CreateWindowExW(0, NOTIFY_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, instance, nullptr);
        HPOWERNOTIFY power_notify = nullptr;
        if (notify_window_) {
            SetWindowLongPtrW(notify_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            WTSRegisterSessionNotification(notify_window_, NOTIFY_FOR_THIS_SESSION);
            // Message-only windows receive no broadcasts; ask for suspend/resume explicitly.
            using RegisterFn = HPOWERNOTIFY(WINAPI*)(HANDLE, DWORD);
            if (auto* fn = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(
                    GetModuleHandleW(L"user32.dll"), "RegisterSuspendResumeNotification"))))
                power_notify = fn(notify_window_, DEVICE_NOTIFY_WINDOW_HANDLE);
        }

        foreground_ = GetForegroundWindow();
        if (const DWORD error = _install_hooks())
            console::print_line(
                std::string("[Erreur] Impossible d'installer le crochet clavier : ") +
                system_message(error));
        if (notify_window_)
            SetTimer(notify_window_, WATCHDOG_TIMER, WATCHDOG_MS, nullptr);
        ready.set_value();
        announced = true;

        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr) {
                if (message.message == WM_HOTKEY) {
                    HookItem item;
                    item.kind = HookItem::Kind::hotkey;
                    item.id = static_cast<int>(message.wParam);
                    const std::lock_guard lock(hold_mutex_);
                    post_(item);
                } else if (message.message == MSG_REGISTER_HOTKEY) {
                    auto* request = reinterpret_cast<HotkeyRequest*>(message.lParam);
                    const BOOL ok = RegisterHotKey(nullptr, request->id,
                                                   request->combination.modifiers | MOD_NOREPEAT,
                                                   request->combination.vk);
                    if (ok)
                        registered_hotkeys_.push_back(request->id);
                    request->result.set_value(ok ? 0 : GetLastError());
                }
                continue;
            }
            DispatchMessageW(&message);
        }

        for (const int id : registered_hotkeys_)
            UnregisterHotKey(nullptr, id);
        for (HHOOK* hook : {&keyboard_hook_, &mouse_hook_})
            if (*hook) {
                unhook(*hook);
                *hook = nullptr;
            }
        if (notify_window_) {
            KillTimer(notify_window_, WATCHDOG_TIMER);
            if (power_notify) {
                using UnregisterFn = BOOL(WINAPI*)(HPOWERNOTIFY);
                if (auto* fn = reinterpret_cast<UnregisterFn>(reinterpret_cast<void*>(
                        GetProcAddress(GetModuleHandleW(L"user32.dll"),
                                       "UnregisterSuspendResumeNotification"))))
                    fn(power_notify);
            }
            WTSUnRegisterSessionNotification(notify_window_);
            DestroyWindow(notify_window_);
        }
    } catch (const std::exception& e) {
        console::print_line(std::string("[Erreur] Crochet clavier Windows : ") + e.what());
    } catch (...) {
        console::print_line("[Erreur] Crochet clavier Windows : erreur inconnue");
    }
    t_owner = nullptr;
    if (!announced)
        ready.set_value();
}

DWORD HookThread::_install_hooks() {
    for (HHOOK* hook : {&keyboard_hook_, &mouse_hook_})
        if (*hook) {
            unhook(*hook);
            *hook = nullptr;
        }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    keyboard_hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &HookThread::_keyboard_proc, instance, 0);
    const DWORD error = keyboard_hook_ ? 0 : GetLastError();
    // Without the mouse hook a click between two keys goes unseen; typing works on.
    mouse_hook_ = SetWindowsHookExW(WH_MOUSE_LL, &HookThread::_mouse_proc, instance, 0);
    // What came before the fresh hooks counts as seen.
    LASTINPUTINFO input{sizeof input, 0};
    if (GetLastInputInfo(&input))
        last_seen_ = input.dwTime;
    return error;
}

void HookThread::set_notice_handler(platform::NoticeHandler handler) {
    const std::lock_guard lock(notice_mutex_);
    notice_ = std::move(handler);
}

void HookThread::_watch() {
    // Without the mouse hook the mouse's input goes unseen anyway: nothing to tell by.
    if (!keyboard_hook_ || !mouse_hook_)
        return;
    LASTINPUTINFO input{sizeof input, 0};
    if (!GetLastInputInfo(&input))
        return;
    // Input the system took after the last the hooks were called for. Both times are the
    // system's tick count: the hooks' is read when they are called, not taken from the event
    // (under wine that comes from the X server's clock). An event is not missed before the
    // hooks had a moment for it: the next look decides.
    constexpr LONG SAME_TICK_MS = 5;
    constexpr DWORD THEIR_MOMENT_MS = 100;
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(input.dwTime - last_seen_.load()) <= SAME_TICK_MS ||
        now - input.dwTime < THEIR_MOMENT_MS)
        return;
    if (unseen_input_expected_ && unseen_input_expected_()) {
        last_seen_ = input.dwTime;  // input the hooks are never shown
        return;
    }
    if (last_restored_ != 0 && now - last_restored_ < RESTORE_GAP_MS)
        return;
    last_restored_ = now ? now : 1;
    _restore(true);
}

void HookThread::_restore(bool tell) {
    const DWORD error = _install_hooks();
    if (!error && !tell)
        return;
    platform::NoticeHandler notice;
    {
        const std::lock_guard lock(notice_mutex_);
        notice = notice_;
    }
    if (!notice)
        return;
    if (error)
        notice({platform::BackendNotice::Kind::hook_lost, system_message(error)});
    else
        notice({platform::BackendNotice::Kind::hook_restored, {}});
}

LRESULT CALLBACK HookThread::_notify_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<HookThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
        if (message == WM_TIMER && wparam == WATCHDOG_TIMER) {
            self->_watch();
            return 0;
        }
        // The system may have dropped the hooks while the machine slept or the session was
        // locked: put fresh ones in place.
        if (message == WM_POWERBROADCAST &&
            (wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND)) {
            self->_restore(false);
            return TRUE;
        }
        if (message == WM_WTSSESSION_CHANGE &&
            (wparam == WTS_SESSION_UNLOCK || wparam == WTS_SESSION_LOGON ||
             wparam == WTS_CONSOLE_CONNECT)) {
            self->_restore(false);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK HookThread::_keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_owner) {
        const auto& info = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        t_owner->last_seen_ = GetTickCount();
        if (t_owner->_on_key(wparam, info))
            return 1;  // kept from the applications
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK HookThread::_mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_owner) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        t_owner->last_seen_ = GetTickCount();
        const bool button = wparam == WM_LBUTTONDOWN || wparam == WM_RBUTTONDOWN ||
                            wparam == WM_MBUTTONDOWN || wparam == WM_XBUTTONDOWN;
        if (button && info->dwExtraInfo != OWN_INPUT_TAG) {
            HookItem item;
            item.kind = HookItem::Kind::click;
            const std::lock_guard lock(t_owner->hold_mutex_);
            t_owner->post_(item);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool HookThread::_on_key(WPARAM wparam, const KBDLLHOOKSTRUCT& info) {
    if (info.dwExtraInfo == OWN_INPUT_TAG)
        return false;  // the typist's: it passes, unreported
    const std::lock_guard lock(hold_mutex_);
    if (end_tag_ != 0 && info.dwExtraInfo == end_tag_) {
        if (!(info.flags & LLKHF_UP)) {
            end_seen_ = true;
            released_.notify_all();
        }
        return true;
    }
    if (holding_ && info.dwExtraInfo != REPLAY_TAG) {
        held_back_.emplace_back(wparam, info);
        return true;
    }
    // Posted under the lock, so that an edit's marker lands behind everything that came first.
    const HWND foreground = GetForegroundWindow();
    if (foreground != foreground_) {
        if (foreground_) {
            HookItem change;
            change.kind = HookItem::Kind::window_change;
            post_(change);
        }
        foreground_ = foreground;
    }
    HookItem item;
    HKL layout =
        foreground ? GetKeyboardLayout(GetWindowThreadProcessId(foreground, nullptr)) : nullptr;
    item.key = {wparam, info.vkCode, info.scanCode, info.flags,
                layout ? layout : GetKeyboardLayout(0)};
    post_(item);
    return false;
}

DWORD HookThread::register_hotkey(int id, const HotkeyCombination& combination) {
    HotkeyRequest request{id, combination, {}};
    auto result = request.result.get_future();
    if (!PostThreadMessageW(thread_id_.load(), MSG_REGISTER_HOTKEY, 0,
                            reinterpret_cast<LPARAM>(&request)))
        return ERROR_INVALID_THREAD_ID;
    return result.get();
}

int HookThread::hold_input() {
    const std::lock_guard lock(hold_mutex_);
    holding_ = true;
    HookItem marker;
    marker.kind = HookItem::Kind::marker;
    marker.id = next_marker_++;
    post_(marker);
    return marker.id;
}

std::vector<INPUT> HookThread::_take_held_back() {
    std::vector<INPUT> inputs;
    for (const auto& [message, info] : held_back_)
        inputs.push_back(_replay_input(message, info));
    held_back_.clear();
    return inputs;
}

bool HookThread::release_input(std::vector<INPUT> own) {
    static std::atomic<ULONG_PTR> releases{0};
    bool accepted = true;
    for (bool first = true;; first = false) {
        std::vector<INPUT> batch = first ? std::move(own) : std::vector<INPUT>{};
        const std::size_t own_count = batch.size();
        ULONG_PTR tag;
        {
            const std::lock_guard lock(hold_mutex_);
            const std::vector<INPUT> replay = _take_held_back();
            batch.insert(batch.end(), replay.begin(), replay.end());
            tag = END_TAG_BASE + (++releases & 0xFFFF);
            end_tag_ = tag;
            end_seen_ = false;
        }
        batch.push_back(_end_input(tag, false));
        batch.push_back(_end_input(tag, true));
        if (_send(batch) != batch.size()) {
            // Refused as a whole (SendInput inserts all or nothing): the user's keys at least
            // go through on their own.
            if (first && own_count > 0)
                accepted = false;
            batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(own_count));
            if (_send(batch) != batch.size()) {
                const std::lock_guard lock(hold_mutex_);
                holding_ = false;
                end_tag_ = 0;
                return accepted;
            }
        }
        std::unique_lock lock(hold_mutex_);
        if (!released_.wait_for(lock, RELEASE_TIMEOUT, [this] { return end_seen_; })) {
            // The events never came back through the hook (it was dropped?): let input flow
            // and type what is held back as it is.
            holding_ = false;
            end_tag_ = 0;
            std::vector<INPUT> rest = _take_held_back();
            lock.unlock();
            _send(rest);
            return accepted;
        }
        if (held_back_.empty()) {
            holding_ = false;
            end_tag_ = 0;
            return accepted;
        }
        // Keys that came while the release was under way follow it, once more held back.
    }
}

}  // namespace platform::win32
