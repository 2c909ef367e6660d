#pragma once
// The thread that observes for the Windows backend: low-level keyboard and mouse hooks
// (WH_KEYBOARD_LL, WH_MOUSE_LL) and RegisterHotKey, with the message loop they need, and a
// message-only window that puts a fresh hook in place after sleep or a locked session.
//
// The watchdog: Windows removes a low-level hook without a word when it takes too long (and
// under wine, when another program with such a hook ends). Once a second (a timer of the
// message-only window, nothing while it waits) the input the system last saw
// (GetLastInputInfo) is compared with when the hooks were last called; input after that, while
// no window beyond their sight had it, puts fresh hooks in place and is reported
// (BackendNotice::hook_restored, or hook_lost when they cannot be put back).
//
// The hook procedures only copy what they see and hand it on (a slow hook procedure gets the
// hook removed by the system). They also hold the user's key events back while an edit is
// made: those are kept from the applications and typed again, in order, right behind the
// edit's own input (see hold_input / release_input).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "win32_key_names.h"
#include "win32_keyboard_hook_internal.h"

namespace platform::win32 {

// What the hook thread hands on, in the order it happened.
struct HookItem {
    enum class Kind {
        key,
        hotkey,
        click,
        window_change,
        marker
    } kind = Kind::key;
    RawKey key{};
    int id = 0;  // hotkey or marker
};

class HookThread {
public:
    // Starts the thread and installs the hooks; `post` receives every item (on the hook thread).
    // `unseen_input_expected` says when input passes the hooks by as it should (the secure
    // desktop, a window of a higher integrity level has it): the watchdog then waits.
    HookThread(std::function<void(const HookItem&)> post,
               std::function<bool()> unseen_input_expected = {});
    ~HookThread();
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    // RegisterHotKey on the hook thread; 0 or the system's error code.
    DWORD register_hotkey(int id, const HotkeyCombination& combination);

    // From now on the user's key events are held back from the applications, and a marker
    // item is posted behind everything posted so far (its id is returned).
    int hold_input();
    // Sends `own` and, behind it in the same call, the events held back, then returns once
    // they have all passed the hook; from then on input flows again. False when the system
    // refused `own` (nothing of it was typed).
    bool release_input(std::vector<INPUT> own);

    DWORD thread_id() const { return thread_id_; }

    // Where the watchdog reports (called on the hook thread); set before it may be needed.
    void set_notice_handler(platform::NoticeHandler handler);

    // How often the watchdog looks, and how long after one restoring it may restore again.
    static constexpr UINT WATCHDOG_MS = 1000;
    static constexpr DWORD RESTORE_GAP_MS = 10000;

private:
    static LRESULT CALLBACK _keyboard_proc(int code, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK _mouse_proc(int code, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK _notify_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void _main(std::promise<void>& ready);
    // Puts fresh hooks in place; 0, or the system's error for the keyboard hook.
    DWORD _install_hooks();
    void _watch();
    // Fresh hooks in place; reported when they cannot be, and with `tell`, when they are.
    void _restore(bool tell);
    bool _on_key(WPARAM wparam, const KBDLLHOOKSTRUCT& info);  // true: kept from the applications
    std::vector<INPUT> _take_held_back();

    std::function<void(const HookItem&)> post_;
    std::function<bool()> unseen_input_expected_;

    std::mutex notice_mutex_;
    platform::NoticeHandler notice_;
    // When the hooks were last called for an input event (the system's tick count).
    std::atomic<DWORD> last_seen_{0};
    DWORD last_restored_ = 0;  // hook thread only; 0: never

    // Holding back (shared by the hook procedure and the editing thread).
    std::mutex hold_mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    std::vector<std::pair<WPARAM, KBDLLHOOKSTRUCT>> held_back_;
    ULONG_PTR end_tag_ = 0;  // the tag of the release's closing event
    bool end_seen_ = false;
    int next_marker_ = 1;

    // Hook thread only.
    HHOOK keyboard_hook_ = nullptr;
    HHOOK mouse_hook_ = nullptr;
    HWND notify_window_ = nullptr;
    HWND foreground_ = nullptr;
    std::vector<int> registered_hotkeys_;

    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
};

}  // namespace platform::win32
