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

enum class Destination {
    none,        // no standard handle (started from Explorer, the Start menu, ...)
    redirected,  // a file, a pipe, or a device such as NUL
    console,     // a console's handle, handed down by the console program that started us
};

Destination destination_of(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return Destination::none;
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
        case FILE_TYPE_PIPE:
            return Destination::redirected;
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            return GetConsoleMode(handle, &mode) ? Destination::console : Destination::redirected;
        }
        default:
            return Destination::none;
    }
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

// Reopens `stream` on the console that the process is attached to. The stream is buffered
// (the program flushes every line) so that a line reaches the console in one write: a console
// decodes each write on its own, and a UTF-8 character split across two would be lost.
void reopen_on_console(FILE* stream, DWORD std_id) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr)
        return;
    std::setvbuf(stream, nullptr, _IOFBF, 4096);
    SetStdHandle(std_id, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

void attach_console() {
    static bool done = false;
    if (done)
        return;
    done = true;

    struct Stream {
        FILE* file;
        int fd;
        DWORD std_id;
        HANDLE handle;
        Destination destination;
    };
    Stream streams[] = {
        {stdout, 1, STD_OUTPUT_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE), Destination::none},
        {stderr, 2, STD_ERROR_HANDLE, GetStdHandle(STD_ERROR_HANDLE), Destination::none},
    };
    bool wants_console = false;
    for (Stream& stream : streams) {
        stream.destination = destination_of(stream.handle);
        if (stream.destination == Destination::redirected)
            bind_descriptor(stream.file, stream.fd, stream.handle);
        else
            wants_console = true;
    }
    if (!wants_console)
        return;

    // Started from a console: write there. Without one (Explorer, the Start menu, the Startup
    // folder) this fails and nothing opens. A process that already belongs to the console is
    // refused with ERROR_ACCESS_DENIED.
    const bool attached =
        AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
    for (Stream& stream : streams) {
        if (stream.destination == Destination::redirected)
            continue;
        if (attached)
            reopen_on_console(stream.file, stream.std_id);
        else if (stream.destination == Destination::console)
            bind_descriptor(stream.file, stream.fd, stream.handle);
    }
    if (!attached)
        return;
    // The program's lines are UTF-8 (accents, the banner's emoji).
    const UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        saved_output_code_page = previous;
        std::atexit(restore_output_code_page);
    }
}

}  // namespace platform::win32
