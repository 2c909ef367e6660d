#pragma once
// Requests to end the program that come from the system rather than from the user's windows:
// SIGTERM, SIGINT and SIGHUP on Linux (a session that ends, `kill`, Ctrl+C in a terminal);
// Ctrl+C, the console window closed, log-off and shut-down of a program attached to a console
// on Windows. (Windows' WM_ENDSESSION reaches the program through Qt.)
#include <functional>

namespace platform {

// Calls `request_end` on a thread of the watcher's own at the first request; the program then
// ends in order. A second request, or none of that within a few seconds, ends the process at
// once. Call once, early.
void watch_termination(std::function<void()> request_end);

}  // namespace platform
