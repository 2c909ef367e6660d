#pragma once
// The bound on an edit's hold of the X server, kept by a small process of its own.
//
// An edit holds the server (XGrabServer): until it ends, no other program's request is handled,
// so the whole desktop waits. Whatever happens to the program meanwhile (a thread blocked, a
// debugger, SIGSTOP), the hold must end on time. The watchdog is a child process forked when
// the typist's connection opens, holding a copy of that connection's socket: told that an edit
// began, it waits for its end, and when the end does not come within the limit it shuts the
// socket down. The server then closes the connection, which releases every grab it holds; the
// typist sees its connection gone and opens another.
//
// The child runs no code of the program after fork but system calls (poll, recv, shutdown,
// _exit), and ends when the program does (its end of the channel closes), however the program
// ends. It has a process group of its own and ignores the terminal's signals, so that a stop of
// the program (SIGSTOP, a debugger, Ctrl+Z on the program's job) leaves it watching. What it
// cannot help: a stop of the child itself, as a freezer of the program's whole cgroup does;
// the server then stays held until the cgroup thaws.
#include <chrono>

namespace platform::x11 {

class EditWatchdog {
public:
    // Forks the watchdog for the socket `x_socket`; `limit` is the longest edit. A watchdog that
    // could not be started (no process could be made) guards nothing: ok() is false.
    EditWatchdog(int x_socket, std::chrono::milliseconds limit);
    // Ends the child and waits for it (a few milliseconds at most: a stopped child is killed).
    ~EditWatchdog();
    EditWatchdog(const EditWatchdog&) = delete;
    EditWatchdog& operator=(const EditWatchdog&) = delete;

    bool ok() const { return channel_ >= 0; }
    // An edit begins / has ended. A few microseconds each (one datagram); never blocks.
    // begin() is false when the watchdog does not watch (it could not start, or was ended).
    bool begin();
    void end();
    // The child's process id (tests), or -1.
    int pid() const { return pid_; }

private:
    int channel_ = -1;
    int pid_ = -1;
};

}  // namespace platform::x11
