// A small Win32 program that the end-to-end suite runs under wine to look at the desktop from
// inside: the text of notepad's edit area, where a window lies, what a shell shortcut points at,
// the version information of an executable, and the memory a process uses. Each command prints
// its answer on standard output in UTF-8 and exits with 0, or prints the failure on standard
// error and exits with 1.
//
//   e2e_helper notepad-text                    the text of notepad's edit area (WM_GETTEXT)
//   e2e_helper client-rect TITLE               "x y width height" of the client area, in screen
//                                              coordinates, of the visible top-level window whose
//                                              title is exactly TITLE
//   e2e_helper wait-window TITLE MILLISECONDS  waits until such a window exists (exit 1 if not)
//   e2e_helper shortcut PATH                   the target, working folder and arguments of a .lnk,
//                                              one a line
//   e2e_helper version PATH                    the version resource's strings, "Name=value" lines,
//                                              and "Icons=N", the number of icons in the file
//   e2e_helper memory EXE_NAME                 "pid private_bytes working_set peak_working_set"
//                                              for each process of that executable name
//   e2e_helper processes EXE_NAME              "pid image_path" for each process of that
//                                              executable name (exit 0 even when there is none)
//   e2e_helper set-message-font FACE           makes FACE the desktop's message font (the
//                                              default font of programs), saved in the profile
//   e2e_helper close-window TITLE              asks the visible top-level window whose title is
//                                              exactly TITLE to close (WM_CLOSE), as its title
//                                              bar's close button does
//   e2e_helper keyboard-hook                   holds a low-level keyboard hook of its own until
//                                              it is ended (prints "hooked" once it is in place)
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void write_utf8(FILE* stream, const std::wstring& text) {
    if (text.empty())
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

int fail(const std::wstring& message) {
    write_utf8(stderr, message + L"\n");
    return 1;
}

struct WindowSearch {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (!IsWindowVisible(window))
        return TRUE;
    wchar_t title[512];
    const int length = GetWindowTextW(window, title, 512);
    if (length >= 0 && std::wcscmp(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_visible_window(const wchar_t* title) {
    WindowSearch search{title, nullptr};
    EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int notepad_text() {
    const HWND notepad = FindWindowW(L"Notepad", nullptr);
    if (!notepad)
        return fail(L"notepad window not found");
    const HWND edit = FindWindowExW(notepad, nullptr, L"Edit", nullptr);
    if (!edit)
        return fail(L"notepad has no Edit control");
    const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied));
    write_utf8(stdout, text);
    return 0;
}

int client_rect(const wchar_t* title) {
    const HWND window = find_visible_window(title);
    if (!window)
        return fail(std::wstring(L"no visible window titled ") + title);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right - client.left,
                client.bottom - client.top);
    return 0;
}

int wait_window(const wchar_t* title, const wchar_t* milliseconds) {
    const DWORD limit = static_cast<DWORD>(std::wcstoul(milliseconds, nullptr, 10));
    const DWORD start = GetTickCount();
    while (!find_visible_window(title)) {
        if (GetTickCount() - start > limit)
            return fail(std::wstring(L"timed out waiting for the window ") + title);
        Sleep(100);
    }
    return 0;
}

int shortcut(const wchar_t* path) {
    if (FAILED(CoInitialize(nullptr)))
        return fail(L"CoInitialize failed");
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return fail(L"no ShellLink object");
    IPersistFile* file = nullptr;
    int code = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path, STGM_READ))) {
        wchar_t target[MAX_PATH] = L"";
        wchar_t folder[MAX_PATH] = L"";
        wchar_t arguments[MAX_PATH] = L"";
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetWorkingDirectory(folder, MAX_PATH);
        link->GetArguments(arguments, MAX_PATH);
        write_utf8(stdout, std::wstring(target) + L"\n" + folder + L"\n" + arguments + L"\n");
        code = 0;
    } else {
        fail(std::wstring(L"cannot read the shortcut ") + path);
    }
    if (file)
        file->Release();
    link->Release();
    return code;
}

int version(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return fail(std::wstring(L"no version information in ") + path);
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data()))
        return fail(L"GetFileVersionInfo failed");
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation))
        return fail(L"no translation table");
    wchar_t block[64];
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                  translations[0].code_page);
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion",
                                L"FileDescription", L"CompanyName", L"OriginalFilename"}) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(),
                           reinterpret_cast<void**>(&value), &chars) &&
            value)
            write_utf8(stdout, std::wstring(name) + L"=" + value + L"\n");
    }
    const UINT icons = ExtractIconExW(path, -1, nullptr, nullptr, 0);
    std::printf("Icons=%u\n", icons);
    return 0;
}

int memory(const wchar_t* exe_name) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fail(L"no process snapshot");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exe_name) != 0)
            continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ,
                                           FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            std::printf("%lu %llu %llu %llu\n", entry.th32ProcessID,
                        static_cast<unsigned long long>(counters.PrivateUsage),
                        static_cast<unsigned long long>(counters.WorkingSetSize),
                        static_cast<unsigned long long>(counters.PeakWorkingSetSize));
            ++found;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found > 0 ? 0 : fail(std::wstring(L"no running process named ") + exe_name);
}

int close_window(const wchar_t* title) {
    const HWND window = find_visible_window(title);
    if (!window)
        return fail(std::wstring(L"no visible window titled ") + title);
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

int processes(const wchar_t* exe_name) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fail(L"no process snapshot");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exe_name) != 0)
            continue;
        wchar_t path[MAX_PATH] = L"";
        DWORD size = MAX_PATH;
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process) {
            QueryFullProcessImageNameW(process, 0, path, &size);
            CloseHandle(process);
        }
        write_utf8(stdout, std::to_wstring(entry.th32ProcessID) + L" " + path + L"\n");
    }
    CloseHandle(snapshot);
    return 0;
}

int set_message_font(const wchar_t* face) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return fail(L"cannot read the desktop's fonts");
    std::wcsncpy(metrics.lfMessageFont.lfFaceName, face, LF_FACESIZE - 1);
    metrics.lfMessageFont.lfFaceName[LF_FACESIZE - 1] = L'\0';
    if (!SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics,
                               SPIF_UPDATEINIFILE | SPIF_SENDCHANGE))
        return fail(L"cannot set the message font");
    return 0;
}

LRESULT CALLBACK pass_key_on(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

int keyboard_hook() {
    const HHOOK hook =
        SetWindowsHookExW(WH_KEYBOARD_LL, &pass_key_on, GetModuleHandleW(nullptr), 0);
    if (!hook)
        return fail(L"cannot install a keyboard hook");
    write_utf8(stdout, L"hooked\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    UnhookWindowsHookEx(hook);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"notepad-text" && argc == 2)
        return notepad_text();
    if (command == L"client-rect" && argc == 3)
        return client_rect(argv[2]);
    if (command == L"wait-window" && argc == 4)
        return wait_window(argv[2], argv[3]);
    if (command == L"shortcut" && argc == 3)
        return shortcut(argv[2]);
    if (command == L"version" && argc == 3)
        return version(argv[2]);
    if (command == L"memory" && argc == 3)
        return memory(argv[2]);
    if (command == L"set-message-font" && argc == 3)
        return set_message_font(argv[2]);
    if (command == L"processes" && argc == 3)
        return processes(argv[2]);
    if (command == L"close-window" && argc == 3)
        return close_window(argv[2]);
    if (command == L"keyboard-hook" && argc == 2)
        return keyboard_hook();
    return fail(
        L"usage: e2e_helper notepad-text | client-rect TITLE | wait-window TITLE MS | "
        L"shortcut PATH | version PATH | memory EXE_NAME | processes EXE_NAME | "
        L"set-message-font FACE | close-window TITLE | keyboard-hook");
}
