#include "platform/x11/edit_watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::x11 {

namespace {

constexpr char BEGIN = 'B';
constexpr char END = 'E';

// The child's whole life: system calls only (the parent may have had other threads, whose
// locks this copy of the process would never see released).
[[noreturn]] void _watch(int channel, int x_socket, int limit_ms) {
    prctl(PR_SET_NAME, "orva-x11-guard", 0, 0, 0);
    // A process group of its own, deaf to the terminal's signals: Ctrl+Z (or a stop sent to
    // the program's whole group) stops the program but not its watchdog, and Ctrl+C ends the
    // program in order, whose end then ends the watchdog.
    setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGINT, SIGQUIT, SIGHUP})
        sigaction(signal, &ignore, nullptr);
    // Nothing of the parent's but the two descriptors: a copy of its standard output or of
    // another connection held here would outlive the parent. Both go to fresh numbers first,
    // then to 3 and 4, and everything above is closed.
    const int c = fcntl(channel, F_DUPFD, 10);
    const int s = fcntl(x_socket, F_DUPFD, 10);
    if (c < 0 || s < 0)
        _exit(1);
    dup2(c, 3);
    dup2(s, 4);
    channel = 3;
    x_socket = 4;
    if (syscall(SYS_close_range, 5u, ~0u, 0u) != 0)
        for (int fd = 5; fd < 65536; ++fd)
            close(fd);
    for (int fd = 0; fd < 3; ++fd)
        close(fd);
    bool in_edit = false;
    for (;;) {
        pollfd p{channel, POLLIN, 0};
        const int n = poll(&p, 1, in_edit ? limit_ms : -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        if (n == 0) {
            // The edit outlived its limit: end the connection, and with it the server's hold.
            shutdown(x_socket, SHUT_RDWR);
            in_edit = false;
            continue;
        }
        char c = 0;
        const ssize_t got = recv(channel, &c, 1, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            _exit(0);  // the program ended
        }
        in_edit = c == BEGIN;
    }
}

}  // namespace

EditWatchdog::EditWatchdog(int x_socket, std::chrono::milliseconds limit) {
    int pair[2] = {-1, -1};
    // A datagram channel: each begin and end arrives whole, and a send to a child that is gone
    // fails with an error (MSG_NOSIGNAL) instead of a signal.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        _watch(pair[1], x_socket, static_cast<int>(limit.count()));
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return;
    }
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    channel_ = pair[0];
    pid_ = pid;
}

EditWatchdog::~EditWatchdog() {
    if (channel_ >= 0)
        close(channel_);  // the child reads the end of the channel and exits
    if (pid_ <= 0)
        return;
    // At once, unless it is stopped itself: then it is ended.
    for (int waited = 0; waited < 200; ++waited) {
        const pid_t ended = waitpid(pid_, nullptr, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR))
            return;
        usleep(500);
    }
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool EditWatchdog::begin() {
    if (channel_ < 0)
        return false;
    // A child that is gone (ended by someone) has closed its end: the send fails.
    return send(channel_, &BEGIN, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

void EditWatchdog::end() {
    if (channel_ >= 0)
        (void)send(channel_, &END, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace platform::x11
