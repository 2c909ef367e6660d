// What the installer and the uninstaller (cmake/packaging.cmake) ask of Windows about a running
// OrvaLume. Both carry this program in their temporary plugins folder and run it hidden.
//
//   installer_helper end-own EXE      ends the OrvaLume that belongs to whoever runs the
//                                     installer: a process of the image EXE (the full path of
//                                     the installed executable), of the same user (its token's
//                                     SID) and in the same session as this helper. Another
//                                     user's OrvaLume, one in another session and another copy
//                                     of OrvaLume.exe elsewhere run on. Exit code 2 when one
//                                     was ended (its process ID printed), 0 when none ran.
//   installer_helper start-as-user EXE
//                                     starts EXE, in its folder, with the rights of the user at
//                                     the desktop: from an elevated installer, with the token
//                                     of the desktop's shell (so that OrvaLume does not run
//                                     elevated, which would also make it keep its settings in
//                                     the administrator's profile when another account
//                                     elevated); directly when this helper is not elevated or
//                                     no shell runs (wine has none).
//                                     Exit code 0 when started.
//
// Exit code 1 and a line on standard error when something failed.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

int fail(const wchar_t* what) {
    std::fwprintf(stderr, L"installer_helper: %ls (error %lu)\n", what, GetLastError());
    return 1;
}

// The full path as Windows compares them: absolute, lower-case.
std::wstring comparable_path(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    }
    full.resize(length);
    CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

// The user SID of a token, as bytes (empty when it cannot be read).
std::vector<unsigned char> token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD sid_size = GetLengthSid(user->User.Sid);
    const auto* sid = static_cast<const unsigned char*>(user->User.Sid);
    return {sid, sid + sid_size};
}

std::vector<unsigned char> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    auto sid = token_user(token);
    CloseHandle(token);
    return sid;
}

std::wstring image_path(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

int end_own(const std::wstring& exe) {
    const std::wstring wanted = comparable_path(exe);
    const std::wstring name = wanted.substr(wanted.find_last_of(L'\\') + 1);
    DWORD own_session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session))
        return fail(L"no session for this process");
    const auto own_user = process_user(GetCurrentProcess());
    if (own_user.empty())
        return fail(L"no user for this process");

    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fail(L"no process list");
    int ended = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        std::wstring entry_name = entry.szExeFile;
        CharLowerBuffW(entry_name.data(), static_cast<DWORD>(entry_name.size()));
        DWORD session = 0;
        if (entry_name != name || entry.th32ProcessID == GetCurrentProcessId() ||
            !ProcessIdToSessionId(entry.th32ProcessID, &session) || session != own_session)
            continue;
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                        entry.th32ProcessID);
        if (!process)
            continue;  // not ours to end (another user's, a protected process)
        if (comparable_path(image_path(process)) == wanted && process_user(process) == own_user &&
            TerminateProcess(process, 0)) {
            WaitForSingleObject(process, 10000);
            std::wprintf(L"%lu\n", entry.th32ProcessID);
            ++ended;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended > 0 ? 2 : 0;
}

bool is_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// A primary token like the desktop shell's, or nullptr.
HANDLE shell_token() {
    const HWND shell = GetShellWindow();
    DWORD shell_pid = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &shell_pid) || shell_pid == 0)
        return nullptr;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell_pid);
    if (!process)
        return nullptr;
    HANDLE token = nullptr;
    HANDLE primary = nullptr;
    if (OpenProcessToken(process, TOKEN_DUPLICATE, &token)) {
        DuplicateTokenEx(token,
                         TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE |
                             TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                         nullptr, SecurityImpersonation, TokenPrimary, &primary);
        CloseHandle(token);
    }
    CloseHandle(process);
    return primary;
}

int start_as_user(const std::wstring& exe) {
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    std::wstring command_line = L"\"" + exe + L"\"";
    // None of the helper's standard handles (the installer's pipes) goes to the program.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started{};
    BOOL ok = FALSE;
    const HANDLE token = is_elevated() ? shell_token() : nullptr;
    if (token) {
        ok = CreateProcessWithTokenW(token, 0, exe.c_str(), command_line.data(), 0, nullptr,
                                     folder.c_str(), &startup, &started);
        CloseHandle(token);
    } else {
        // Not elevated, or no shell to take rights from (no desktop shell, as under wine): the
        // installer's own rights are the user's.
        ok = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &started);
    }
    if (!ok)
        return fail(L"the program could not be started");
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring command = argc == 3 ? argv[1] : L"";
    if (command == L"end-own")
        return end_own(argv[2]);
    if (command == L"start-as-user")
        return start_as_user(argv[2]);
    std::fwprintf(stderr, L"usage: installer_helper end-own EXE | start-as-user EXE\n");
    return 1;
}
