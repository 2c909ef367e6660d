#include "win32_keyboard_hook.h"

#include "win32_keyboard_hook_internal.h"
#include "win32_text.h"

#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform::win32 {
namespace {

constexpr UINT MSG_REGISTER_HOTKEY = WM_APP + 1;
constexpr DWORD TO_UNICODE_KEEP_STATE = 0x4;  // ToUnicodeEx: leave the dead-key state alone

struct _NamedKey {
    DWORD vk;
    const char* name;
};

// Keys reported by name. The left/right variants come from the low-level hook; the generic
// codes (VK_SHIFT, ...) appear in input injected by other programs.
constexpr _NamedKey NAMED_KEYS[] = {
    {VK_BACK, "backspace"},       {VK_TAB, "tab"},
    {VK_RETURN, "enter"},         {VK_ESCAPE, "esc"},
    {VK_SPACE, "space"},          {VK_LSHIFT, "shift"},
    {VK_SHIFT, "shift"},          {VK_RSHIFT, "right shift"},
    {VK_LCONTROL, "ctrl"},        {VK_CONTROL, "ctrl"},
    {VK_RCONTROL, "right ctrl"},  {VK_LMENU, "alt"},
    {VK_MENU, "alt"},             {VK_RMENU, "alt gr"},
    {VK_LWIN, "left windows"},    {VK_RWIN, "windows"},
    {VK_CAPITAL, "caps lock"},    {VK_LEFT, "left"},
    {VK_RIGHT, "right"},          {VK_UP, "up"},
    {VK_DOWN, "down"},            {VK_DELETE, "delete"},
    {VK_INSERT, "insert"},        {VK_HOME, "home"},
    {VK_END, "end"},              {VK_PRIOR, "page up"},
    {VK_NEXT, "page down"},       {VK_NUMLOCK, "num lock"},
    {VK_SCROLL, "scroll lock"},   {VK_PAUSE, "pause"},
    {VK_CANCEL, "break"},         {VK_SNAPSHOT, "print screen"},
    {VK_APPS, "menu"},            {VK_CLEAR, "clear"},
    {VK_HELP, "help"},            {VK_SELECT, "select"},
    {VK_SLEEP, "sleep"},          {VK_VOLUME_MUTE, "volume mute"},
    {VK_VOLUME_DOWN, "volume down"}, {VK_VOLUME_UP, "volume up"},
    {VK_MEDIA_NEXT_TRACK, "next track"}, {VK_MEDIA_PREV_TRACK, "previous track"},
    {VK_MEDIA_STOP, "stop media"}, {VK_MEDIA_PLAY_PAUSE, "play/pause media"},
    {VK_BROWSER_BACK, "browser back"}, {VK_BROWSER_FORWARD, "browser forward"},
    {VK_BROWSER_REFRESH, "browser refresh"}, {VK_BROWSER_HOME, "browser home"},
    {VK_LAUNCH_MAIL, "launch mail"}, {VK_LAUNCH_APP1, "launch application 1"},
    {VK_LAUNCH_APP2, "launch application 2"},
};

// Keys whose injected presses need KEYEVENTF_EXTENDEDKEY to be the intended key.
bool _is_extended(WORD vk)
{
    switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DELETE: case VK_INSERT:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT: case VK_RCONTROL: case VK_RMENU:
    case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_NUMLOCK: case VK_SNAPSHOT: case VK_DIVIDE:
        return true;
    default:
        return false;
    }
}

// Spacing form of a dead key -> the combining mark that composes with the next letter.
wchar_t _combining_mark(wchar_t dead)
{
    switch (dead) {
    case L'`': return 0x0300;
    case 0x00B4: case L'\'': return 0x0301;
    case L'^': case 0x02C6: return 0x0302;
    case L'~': case 0x02DC: return 0x0303;
    case 0x00AF: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: case L'"': return 0x0308;
    case 0x02DA: case 0x00B0: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x02C7: return 0x030C;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    default: return 0;
    }
}

bool _is_single_code_point(const std::wstring& text)
{
    if (text.size() == 1)
        return !IS_HIGH_SURROGATE(text[0]) && !IS_LOW_SURROGATE(text[0]);
    return text.size() == 2 && IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]);
}

std::string _lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

INPUT _key_input(WORD vk, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (_is_extended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.dwExtraInfo = OWN_INPUT_TAG;
    return input;
}

INPUT _unicode_input(wchar_t unit, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    input.ki.dwExtraInfo = OWN_INPUT_TAG;
    return input;
}

void _send_inputs(std::vector<INPUT>& inputs)
{
    if (inputs.empty())
        return;
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        throw std::runtime_error(std::string("SendInput : ") + system_message(GetLastError()));
}

// One low-level keyboard event as the hook received it.
struct _RawKey {
    WPARAM message;
    DWORD vk;
    DWORD scan;
    DWORD flags;
    HKL layout;
};

// What the dispatcher thread works through, in arrival order.
struct _Item {
    enum class Kind { key, hotkey } kind;
    _RawKey key{};
    int hotkey_id = 0;
};

struct _HotkeyRequest {
    int id;
    HotkeyCombination combination;
    std::promise<DWORD> result;  // 0 or the GetLastError() of RegisterHotKey
};

class Win32KeyboardHook;

// The low-level hook procedure runs on the thread that installed the hook.
thread_local Win32KeyboardHook* t_owner = nullptr;

class Win32KeyboardHook final : public platform::KeyboardHook {
public:
    Win32KeyboardHook();
    ~Win32KeyboardHook() override;

    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    bool add_hotkey(const std::string& combination, std::function<void()> callback) override;

private:
    static LRESULT CALLBACK low_level_proc(int code, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK notify_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    void hook_thread_main(std::promise<void>& ready);
    void dispatcher_main();
    void dispatch(const _Item& item);
    void install_hook();
    void enqueue(_Item item);
    void deliver(const std::string& name);
    std::optional<std::string> translate(const _RawKey& key);
    void track_modifiers(DWORD vk, bool up);

    // Handlers, called in subscription order.
    std::mutex handlers_mutex_;
    std::map<HookHandle, std::shared_ptr<KeyHandler>> handlers_;
    HookHandle next_handle_ = 1;

    std::mutex hotkeys_mutex_;
    std::map<int, std::shared_ptr<std::function<void()>>> hotkeys_;
    int next_hotkey_id_ = 1;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<_Item> queue_;
    bool stopping_ = false;

    // Hook thread only.
    HHOOK hook_ = nullptr;
    HWND notify_window_ = nullptr;
    std::vector<int> registered_hotkeys_;

    // Dispatcher thread only: modifier and toggle state as the key events tell it.
    BYTE key_state_[256] = {};
    wchar_t pending_high_surrogate_ = 0;
    wchar_t pending_dead_key_ = 0;

    std::atomic<DWORD> hook_thread_id_{0};
    std::thread hook_thread_;
    std::thread dispatcher_thread_;
};

Win32KeyboardHook::Win32KeyboardHook()
{
    std::promise<void> ready;
    auto started = ready.get_future();
    hook_thread_ = std::thread([this, &ready] { hook_thread_main(ready); });
    started.get();
    dispatcher_thread_ = std::thread([this] { dispatcher_main(); });
}

Win32KeyboardHook::~Win32KeyboardHook()
{
    if (const DWORD id = hook_thread_id_.load())
        PostThreadMessageW(id, WM_QUIT, 0, 0);
    {
        const std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    if (hook_thread_.joinable())
        hook_thread_.join();
    if (dispatcher_thread_.joinable()) {
        // The last owner may let go of the hook from inside a handler.
        if (dispatcher_thread_.get_id() == std::this_thread::get_id())
            dispatcher_thread_.detach();
        else
            dispatcher_thread_.join();
    }
}

void Win32KeyboardHook::hook_thread_main(std::promise<void>& ready)
{
    bool announced = false;
    try {
        t_owner = this;
        MSG message;
        // Creates this thread's message queue before anyone posts to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        hook_thread_id_ = GetCurrentThreadId();

        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Win32KeyboardHook::notify_proc;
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

        install_hook();
        ready.set_value();
        announced = true;

        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr) {
                if (message.message == WM_HOTKEY) {
                    _Item item{_Item::Kind::hotkey};
                    item.hotkey_id = static_cast<int>(message.wParam);
                    enqueue(item);
                } else if (message.message == MSG_REGISTER_HOTKEY) {
                    auto* request = reinterpret_cast<_HotkeyRequest*>(message.lParam);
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
        if (hook_) {
            unhook(hook_);
            hook_ = nullptr;
        }
        if (notify_window_) {
            if (power_notify) {
                using UnregisterFn = BOOL(WINAPI*)(HPOWERNOTIFY);
                if (auto* fn = reinterpret_cast<UnregisterFn>(reinterpret_cast<void*>(GetProcAddress(
                        GetModuleHandleW(L"user32.dll"), "UnregisterSuspendResumeNotification"))))
                    fn(power_notify);
            }
            WTSUnRegisterSessionNotification(notify_window_);
            DestroyWindow(notify_window_);
        }
    } catch (const std::exception& e) {
        print_line(std::string("[Erreur] Crochet clavier Windows : ") + e.what());
    } catch (...) {
        print_line("[Erreur] Crochet clavier Windows : erreur inconnue");
    }
    t_owner = nullptr;
    if (!announced)
        ready.set_value();
}

void Win32KeyboardHook::install_hook()
{
    if (hook_) {
        unhook(hook_);
        hook_ = nullptr;
    }
    hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32KeyboardHook::low_level_proc,
                              GetModuleHandleW(nullptr), 0);
    if (!hook_)
        print_line(std::string("[Erreur] Impossible d'installer le crochet clavier : ") +
                   system_message(GetLastError()));
}

LRESULT CALLBACK Win32KeyboardHook::notify_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam)
{
    auto* self = reinterpret_cast<Win32KeyboardHook*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
        // The system may have dropped the hook while the machine slept or the session was
        // locked: put a fresh one in place.
        if (message == WM_POWERBROADCAST &&
            (wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND)) {
            self->install_hook();
            return TRUE;
        }
        if (message == WM_WTSSESSION_CHANGE &&
            (wparam == WTS_SESSION_UNLOCK || wparam == WTS_SESSION_LOGON ||
             wparam == WTS_CONSOLE_CONNECT)) {
            self->install_hook();
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32KeyboardHook::low_level_proc(int code, WPARAM wparam, LPARAM lparam)
{
    // Only copies the event: a slow hook procedure gets the hook removed by the system.
    if (code == HC_ACTION && t_owner) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        if (info->dwExtraInfo != OWN_INPUT_TAG) {
            _Item item{_Item::Kind::key};
            HKL layout = nullptr;
            if (const HWND foreground = GetForegroundWindow())
                layout = GetKeyboardLayout(GetWindowThreadProcessId(foreground, nullptr));
            item.key = {wparam, info->vkCode, info->scanCode, info->flags,
                        layout ? layout : GetKeyboardLayout(0)};
            t_owner->enqueue(item);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void Win32KeyboardHook::enqueue(_Item item)
{
    {
        const std::lock_guard lock(queue_mutex_);
        queue_.push_back(item);
    }
    queue_cv_.notify_one();
}

void Win32KeyboardHook::dispatcher_main()
{
    try {
        // Toggle keys start as the system has them; modifiers start released.
        key_state_[VK_CAPITAL] = static_cast<BYTE>(GetKeyState(VK_CAPITAL) & 1);
        key_state_[VK_NUMLOCK] = static_cast<BYTE>(GetKeyState(VK_NUMLOCK) & 1);
        for (;;) {
            _Item item;
            {
                std::unique_lock lock(queue_mutex_);
                queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                item = queue_.front();
                queue_.pop_front();
            }
            // A failing handler or hotkey callback costs that one key press, not the thread.
            try {
                dispatch(item);
            } catch (const std::exception& e) {
                print_line(std::string("[Erreur] Traitement d'une touche : ") + e.what());
            } catch (...) {
                print_line("[Erreur] Traitement d'une touche : erreur inconnue");
            }
        }
    } catch (const std::exception& e) {
        print_line(std::string("[Erreur] Crochet clavier Windows : ") + e.what());
    }
}

void Win32KeyboardHook::dispatch(const _Item& item)
{
    if (item.kind == _Item::Kind::key) {
        if (const auto name = translate(item.key))
            deliver(*name);
        return;
    }
    std::shared_ptr<std::function<void()>> callback;
    {
        const std::lock_guard lock(hotkeys_mutex_);
        const auto found = hotkeys_.find(item.hotkey_id);
        if (found != hotkeys_.end())
            callback = found->second;
    }
    if (callback && *callback)
        (*callback)();
}

void Win32KeyboardHook::deliver(const std::string& name)
{
    std::vector<std::pair<HookHandle, std::shared_ptr<KeyHandler>>> handlers;
    {
        const std::lock_guard lock(handlers_mutex_);
        handlers.assign(handlers_.begin(), handlers_.end());
    }
    const KeyEvent event{name};
    for (const auto& [handle, handler] : handlers) {
        {
            // Ended by an earlier handler of this same key press: skip it.
            const std::lock_guard lock(handlers_mutex_);
            if (!handlers_.count(handle))
                continue;
        }
        (*handler)(event);
    }
}

void Win32KeyboardHook::track_modifiers(DWORD vk, bool up)
{
    const BYTE pressed = up ? 0 : 0x80;
    auto set = [&](DWORD code) { key_state_[code] = static_cast<BYTE>((key_state_[code] & 1) | pressed); };
    auto merge = [&](DWORD generic, DWORD left, DWORD right) {
        key_state_[generic] = static_cast<BYTE>((key_state_[left] | key_state_[right]) & 0x80);
    };
    switch (vk) {
    case VK_SHIFT: set(VK_LSHIFT); merge(VK_SHIFT, VK_LSHIFT, VK_RSHIFT); break;
    case VK_LSHIFT: case VK_RSHIFT: set(vk); merge(VK_SHIFT, VK_LSHIFT, VK_RSHIFT); break;
    case VK_CONTROL: set(VK_LCONTROL); merge(VK_CONTROL, VK_LCONTROL, VK_RCONTROL); break;
    case VK_LCONTROL: case VK_RCONTROL: set(vk); merge(VK_CONTROL, VK_LCONTROL, VK_RCONTROL); break;
    case VK_MENU: set(VK_LMENU); merge(VK_MENU, VK_LMENU, VK_RMENU); break;
    case VK_LMENU: case VK_RMENU: set(vk); merge(VK_MENU, VK_LMENU, VK_RMENU); break;
    case VK_LWIN: case VK_RWIN: set(vk); break;
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: {
        const bool was_pressed = key_state_[vk] & 0x80;
        BYTE toggle = key_state_[vk] & 1;
        if (!up && !was_pressed)
            toggle ^= 1;  // auto-repeat does not toggle again
        key_state_[vk] = static_cast<BYTE>(toggle | pressed);
        break;
    }
    default:
        break;
    }
}

std::optional<std::string> Win32KeyboardHook::translate(const _RawKey& key)
{
    const bool up = key.message == WM_KEYUP || key.message == WM_SYSKEYUP;
    if (key.vk == VK_PACKET) {
        // A character typed by a program: one UTF-16 unit in the scan code.
        if (up)
            return std::nullopt;
        const auto unit = static_cast<wchar_t>(key.scan);
        if (IS_HIGH_SURROGATE(unit)) {
            pending_high_surrogate_ = unit;
            return std::nullopt;
        }
        std::wstring text;
        if (IS_LOW_SURROGATE(unit)) {
            if (!pending_high_surrogate_)
                return std::nullopt;
            text = {pending_high_surrogate_, unit};
        } else {
            text = {unit};
        }
        pending_high_surrogate_ = 0;
        return to_utf8(text);
    }

    track_modifiers(key.vk, up);
    if (up)
        return std::nullopt;
    if (auto name = key_name_for_vk(key.vk)) {
        if (key.vk != VK_SHIFT && key.vk != VK_LSHIFT && key.vk != VK_RSHIFT &&
            key.vk != VK_CAPITAL && key.vk != VK_RMENU)
            pending_dead_key_ = 0;
        return name;
    }

    wchar_t buffer[8] = {};
    const int count = ToUnicodeEx(key.vk, key.scan, key_state_, buffer, 8,
                                  TO_UNICODE_KEEP_STATE, key.layout);
    if (count < 0) {
        // A dead key: the application shows nothing yet; the next letter comes out composed.
        pending_dead_key_ = buffer[0];
        return std::nullopt;
    }
    std::wstring text(buffer, static_cast<std::size_t>(count));
    if (pending_dead_key_ && _is_single_code_point(text)) {
        if (const wchar_t mark = _combining_mark(pending_dead_key_)) {
            std::wstring decomposed = text + mark;
            wchar_t composed[8] = {};
            const int length = FoldStringW(MAP_PRECOMPOSED, decomposed.c_str(),
                                           static_cast<int>(decomposed.size()), composed, 8);
            if (length > 0 && _is_single_code_point(std::wstring(composed, length)))
                text.assign(composed, static_cast<std::size_t>(length));
        }
    }
    pending_dead_key_ = 0;
    if (_is_single_code_point(text) && text[0] >= 0x20 && text[0] != 0x7F)
        return to_utf8(text);
    // Ctrl+letter and the like give control characters: report the key's own character.
    const UINT base = MapVirtualKeyExW(key.vk, MAPVK_VK_TO_CHAR, key.layout) & 0xFFFF;
    if (base >= 0x20 && base != 0x7F) {
        const auto lower = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(base)));
        return to_utf8(std::wstring(1, lower));
    }
    return std::string("unknown");
}

HookHandle Win32KeyboardHook::subscribe(KeyHandler handler)
{
    const std::lock_guard lock(handlers_mutex_);
    const HookHandle handle = next_handle_++;
    handlers_.emplace(handle, std::make_shared<KeyHandler>(std::move(handler)));
    return handle;
}

void Win32KeyboardHook::unsubscribe(HookHandle handle)
{
    const std::lock_guard lock(handlers_mutex_);
    if (handlers_.erase(handle) == 0)
        throw HandleNotFound(std::string("abonnement inconnu : ") + std::to_string(handle));
}

void Win32KeyboardHook::send(const std::string& key_name)
{
    const WORD vk = vk_for_key_name(key_name);
    if (vk == 0) {
        // A single character is typed as such.
        const std::wstring wide = from_utf8(key_name);
        if (_is_single_code_point(wide)) {
            write(key_name);
            return;
        }
        throw std::invalid_argument("touche inconnue : " + key_name);
    }
    std::vector<INPUT> inputs{_key_input(vk, false), _key_input(vk, true)};
    _send_inputs(inputs);  // no lock held: SendInput runs the hook procedure meanwhile
}

void Win32KeyboardHook::write(const std::string& text)
{
    const std::wstring wide = from_utf8(text);
    std::vector<INPUT> inputs;
    inputs.reserve(wide.size() * 2);
    // Characters beyond U+FFFF go as their surrogate pair, one unit per event.
    for (const wchar_t unit : wide) {
        inputs.push_back(_unicode_input(unit, false));
        inputs.push_back(_unicode_input(unit, true));
    }
    _send_inputs(inputs);
}

bool Win32KeyboardHook::add_hotkey(const std::string& combination, std::function<void()> callback)
{
    const auto parsed = parse_hotkey(combination);
    if (!parsed) {
        print_line("[Avertissement] Raccourci global « " + combination +
                   " » non reconnu : il n'a pas été enregistré.");
        return false;
    }
    int id;
    {
        const std::lock_guard lock(hotkeys_mutex_);
        id = next_hotkey_id_++;
        hotkeys_.emplace(id, std::make_shared<std::function<void()>>(std::move(callback)));
    }
    _HotkeyRequest request{id, *parsed, {}};
    auto result = request.result.get_future();
    DWORD error = ERROR_INVALID_THREAD_ID;
    if (PostThreadMessageW(hook_thread_id_.load(), MSG_REGISTER_HOTKEY, 0,
                           reinterpret_cast<LPARAM>(&request)))
        error = result.get();
    if (error == 0)
        return true;
    {
        const std::lock_guard lock(hotkeys_mutex_);
        hotkeys_.erase(id);
    }
    print_line("[Avertissement] Impossible d'enregistrer le raccourci global « " + combination +
               " » : " + system_message(error));
    return false;
}

}  // namespace

void unhook(HHOOK hook)
{
    if (UnhookWindowsHookEx(hook))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_HOOK_HANDLE)
        return;
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "UnhookWindowsHookEx");
}

std::optional<std::string> key_name_for_vk(DWORD vk)
{
    if (vk >= VK_F1 && vk <= VK_F24)
        return std::string("f") + std::to_string(vk - VK_F1 + 1);
    for (const auto& key : NAMED_KEYS)
        if (key.vk == vk)
            return std::string(key.name);
    return std::nullopt;
}

WORD vk_for_key_name(const std::string& name)
{
    const std::string lower = _lower(name);
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(lower.substr(1));
        if (number >= 1 && number <= 24)
            return static_cast<WORD>(VK_F1 + number - 1);
        return 0;
    }
    for (const auto& key : NAMED_KEYS)
        if (lower == key.name)
            return static_cast<WORD>(key.vk);
    if (lower == "escape")
        return VK_ESCAPE;
    if (lower == "return")
        return VK_RETURN;
    return 0;
}

std::optional<HotkeyCombination> parse_hotkey(const std::string& combination)
{
    HotkeyCombination result;
    std::string_view rest = combination;
    while (true) {
        const auto plus = rest.find('+', rest.empty() ? 0 : 1);  // "ctrl++" ends with the '+' key
        std::string part(rest.substr(0, plus));
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        part = _lower(part);
        const bool last = plus == std::string_view::npos;
        if (part == "ctrl" || part == "control" || part == "right ctrl")
            result.modifiers |= MOD_CONTROL;
        else if (part == "shift" || part == "right shift" || part == "maj")
            result.modifiers |= MOD_SHIFT;
        else if (part == "alt" || part == "alt gr")
            result.modifiers |= MOD_ALT;
        else if (part == "windows" || part == "win" || part == "left windows")
            result.modifiers |= MOD_WIN;
        else if (result.vk != 0 || !last)
            return std::nullopt;  // the key comes last, and only once
        else if (part.size() == 1 && ((part[0] >= 'a' && part[0] <= 'z') ||
                                      (part[0] >= '0' && part[0] <= '9')))
            result.vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>(part[0])));
        else if (const WORD vk = vk_for_key_name(part))
            result.vk = vk;
        else if (part.size() == 1) {
            const SHORT scan = VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(part[0])));
            if (scan == -1)
                return std::nullopt;
            result.vk = static_cast<UINT>(scan & 0xFF);
        } else
            return std::nullopt;
        if (last)
            break;
        rest.remove_prefix(plus + 1);
    }
    if (result.vk == 0)
        return std::nullopt;
    return result;
}

std::shared_ptr<platform::KeyboardHook> create_keyboard_hook()
{
    return std::make_shared<Win32KeyboardHook>();
}

}  // namespace platform::win32
