#include "platform/termination.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "base/thread_name.h"

namespace platform {

namespace {

// How long an orderly end may take before the process ends at once.
constexpr DWORD GRACE_MS = 5000;

std::function<void()> g_request_end;
std::atomic<int> g_requests{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI _on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    threads::set_current_name("orva-terminate");
    if (g_requests.fetch_add(1) > 0)
        std::_Exit(1);
    g_request_end();
    // The program ends from its own thread meanwhile; returning would let the system end it
    // first (for the console's close, log-off and shut-down).
    Sleep(GRACE_MS);
    std::_Exit(1);
}

}  // namespace

void watch_termination(std::function<void()> request_end) {
    g_request_end = std::move(request_end);
    SetConsoleCtrlHandler(&_on_console_event, TRUE);
}

}  // namespace platform
