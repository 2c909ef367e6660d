#include "win32_applications.h"

#include "win32_text.h"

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
