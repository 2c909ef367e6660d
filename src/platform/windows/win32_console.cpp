#include "win32_console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform::win32 {

namespace {

UINT saved_output_code_page = 0;

void restore_output_code_page() {
    if (saved_output_code_page != 0)
        SetConsoleOutputCP(saved_output_code_page);
}

// An inherited standard handle that output can go to: a file, a pipe or a character device
// (NUL, or a console the process already belongs to).
bool is_usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

// Makes descriptor `fd` (1 or 2), and so `stream`, write to `handle`, unless the C runtime
// already bound it to a handle at start-up.
void bind_descriptor(FILE* stream, int fd, HANDLE handle) {
    if (_get_osfhandle(fd) != -1)
        return;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    const int new_fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(duplicate), _O_TEXT);
    if (new_fd < 0) {
        CloseHandle(duplicate);
        return;
    }
    std::fflush(stream);
    _dup2(new_fd, fd);
    _close(new_fd);
}

}  // namespace

void attach_console() {
    static bool done = false;
    if (done)
        return;
    done = true;

    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool out_usable = is_usable(out);
    const bool err_usable = is_usable(err);
    if (out_usable)
        bind_descriptor(stdout, 1, out);
    if (err_usable)
        bind_descriptor(stderr, 2, err);
    if (out_usable && err_usable)
        return;

    // Started from a console: write there. Without one (Explorer, the Start menu, the Startup
    // folder) this fails and nothing opens.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out_usable && std::freopen("CONOUT$", "w", stdout) != nullptr)
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    if (!err_usable && std::freopen("CONOUT$", "w", stderr) != nullptr)
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    // The program's lines are UTF-8 (accents, the banner's emoji).
    saved_output_code_page = GetConsoleOutputCP();
    if (saved_output_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_output_code_page);
    else
        saved_output_code_page = 0;
}

}  // namespace platform::win32
