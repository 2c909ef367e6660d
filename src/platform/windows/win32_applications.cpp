#include "win32_applications.h"

#include "win32_text.h"

#include <vector>

namespace platform::win32 {

std::string application_of(HWND window) {
    if (!window)
        return {};
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (!process_id)
        return {};
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = static_cast<DWORD>(std::size(path));
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    if (!ok)
        return {};
    std::wstring full(path, length);
    const auto slash = full.find_last_of(L"\\/");
    return to_utf8(slash == std::wstring::npos ? full : full.substr(slash + 1));
}

std::string previous_application() {
    const DWORD own = GetCurrentProcessId();
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER))
            continue;
        if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
            continue;
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        const std::wstring name = class_name;
        if (name == L"Shell_TrayWnd" || name == L"Progman" || name == L"WorkerW")
            continue;  // the taskbar and the desktop
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        if (process_id && process_id != own)
            return application_of(window);
    }
    return {};
}

std::optional<DWORD> integrity_level_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    std::optional<DWORD> level;
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size >= sizeof(TOKEN_MANDATORY_LABEL) &&
        GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
        if (IsValidSid(sid) && *GetSidSubAuthorityCount(sid) > 0)
            level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1U);
    }
    CloseHandle(token);
    return level;
}

namespace {

std::wstring _desktop_name(HDESK desktop) {
    wchar_t name[256] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed))
        return {};
    return name;
}

}  // namespace

bool secure_desktop_has_the_input() {
    const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!input)
        return GetLastError() == ERROR_ACCESS_DENIED;  // the secure desktop lets no one in
    const bool other =
        _desktop_name(input) != _desktop_name(GetThreadDesktop(GetCurrentThreadId()));
    CloseDesktop(input);
    return other;
}

std::string ForegroundReach::out_of_reach() {
    if (secure_desktop_has_the_input())
        return "secure desktop";
    const HWND window = GetForegroundWindow();
    DWORD process_id = 0;
    if (window)
        GetWindowThreadProcessId(window, &process_id);
    if (!process_id)
        return {};
    const std::lock_guard lock(mutex_);
    if (window != window_ || process_id != process_) {
        window_ = window;
        process_ = process_id;
        if (!own_level_)
            own_level_ = integrity_level_of(GetCurrentProcess());
        higher_ = false;
        if (const HANDLE process =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
            const std::optional<DWORD> level = integrity_level_of(process);
            higher_ = level && own_level_ && *level > *own_level_;
            CloseHandle(process);
        }
    }
    if (!higher_)
        return {};
    return "window " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ", process " +
           std::to_string(process_id);
}

std::string ForegroundApplication::name() {
    const HWND window = GetForegroundWindow();
    DWORD process_id = 0;
    if (window)
        GetWindowThreadProcessId(window, &process_id);
    const std::lock_guard lock(mutex_);
    if (window != window_ || process_id != process_) {
        window_ = window;
        process_ = process_id;
        name_ = application_of(window);
    }
    return name_;
}

}  // namespace platform::win32
