#include "platform/termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/thread_name.h"

namespace platform {

namespace {

// How long an orderly end may take before the process ends at once.
constexpr int GRACE_MS = 5000;

int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: the signal number goes down the pipe.
void _on_signal(int signal_number) {
    const int saved = errno;
    const char c = static_cast<char>(signal_number);
    [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

}  // namespace

void watch_termination(std::function<void()> request_end) {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = _on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);

    std::thread([request_end = std::move(request_end)] {
        threads::set_current_name("orva-terminate");
        char first = 0;
        while (::read(g_pipe[0], &first, 1) != 1) {
        }
        request_end();
        pollfd fd{g_pipe[0], POLLIN, 0};
        char second = first;
        if (::poll(&fd, 1, GRACE_MS) > 0) {
            [[maybe_unused]] auto n = ::read(g_pipe[0], &second, 1);
        }
        std::_Exit(128 + static_cast<unsigned char>(second));
    }).detach();
}

}  // namespace platform
