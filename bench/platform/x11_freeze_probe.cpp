// How long the real program can hold the X server from other clients (not a test). Run it
// under an X server of its own, with the program to measure (default: the one built here):
//     tests/platform/run_under_xvfb.sh build/bench/platform/x11_freeze_probe [PROGRAM]
//
// Another client of the probe's own makes round trips (XSync) all along; each phase prints the
// longest one while it lasted (and the median and 99th percentile for the plain typing):
// - typing: 200 replacements typed with XTEST at 60 ms between keys;
// - blocked output: the program's standard output is a pipe nobody reads (as a terminal
//   stopped with Ctrl+S); shortcuts whose replacement cannot be typed make it print a warning
//   each until the pipe is full, and the pipe is read again only 3 s later;
// - mapping changes: 10 replacements of a character the layout lacks, 2 s apart, and the
//   MappingNotify and XkbMapNotify events every client got for them;
// - stopped program: SIGSTOP sent to the program's process group (as Ctrl+Z in its terminal)
//   19 to 23 ms after a shortcut's last key (the replacement's edit begins 20 ms after it),
//   SIGCONT 1.5 s later; the longest stall over all rounds and the rounds whose stall shows
//   the stop landed inside an edit (over 10 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Round trips of another client, each with when it ended and how long it took.
class Pinger {
public:
    Pinger() : thread_([this] { run(); }) {}
    ~Pinger() {
        stop_ = true;
        thread_.join();
    }
    // The round trips that ended after `since` (milliseconds each).
    std::vector<double> since(Clock::time_point since) {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (const auto& [end, took] : trips_)
            if (end >= since)
                out.push_back(took);
        return out;
    }

private:
    void run() {
        Display* d = XOpenDisplay(nullptr);
        while (!stop_) {
            const auto start = Clock::now();
            XSync(d, False);
            const double took = ms_since(start);
            {
                std::lock_guard lock(mutex_);
                trips_.emplace_back(Clock::now(), took);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        XCloseDisplay(d);
    }
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, double>> trips_;
    std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void tap(Display* d, KeySym sym) {
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    XFlush(d);
}

// Keeps the probe's own field answering while it waits.
void wait_ms(int ms) { QTest::qWait(ms); }

// The program, its standard output a pipe of ours.
class Program {
public:
    explicit Program(const char* path) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // A process group of its own, as a job started from a terminal has.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        char* argv[] = {const_cast<char*>(path), nullptr};
        if (posix_spawn(&pid_, path, &actions, &attributes, argv, environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(out_, F_SETPIPE_SZ, 4096);  // the smallest pipe: a few lines fill it
        QElapsedTimer clock;
        clock.start();
        while (!text_.contains("[Info] Moteur activé") && clock.elapsed() < 15000) {
            drain();
            wait_ms(20);
        }
        ok_ = text_.contains("[Info] Moteur activé");
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGCONT);
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                drain();
                if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                    break;
                wait_ms(20);
            }
        }
        if (out_ >= 0)
            ::close(out_);
    }
    bool ok() const { return ok_; }
    pid_t pid() const { return pid_; }
    void drain() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, static_cast<qsizetype>(n));
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    QByteArray text_;
    bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* program_path = argc > 1 ? argv[1] : ORVALUME_EXECUTABLE;
    TestEnv env{TestEnv::Options{true, false, false}};
    QString wide;  // more characters than any server has spare key codes for
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c)
        wide += QChar(c);
    env.write_file(
        QStringLiteral("src/languages/probe.json"),
        QStringLiteral(R"({"name": "Sonde", "replacements": {"'a": "á", "=e": "€", "=z": "%1"}})")
            .arg(wide)
            .toUtf8());
    env.write_file(QStringLiteral("config.json"),
                   R"({"language": "Sonde", "enabled": true, "first_run_done": true,
                       "notifications": false, "discrete_notifications": true})");
    qputenv("ORVALUME_LOCAL_UPDATE_SERVICE", "http://127.0.0.1:9");
    qputenv("QT_QPA_PLATFORM", "xcb");

    QLineEdit field;
    field.resize(900, 40);
    field.show();
    if (!QTest::qWaitForWindowExposed(&field))
        return 1;
    Display* d = XOpenDisplay(nullptr);
    Program program(program_path);
    if (!program.ok()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    XSetInputFocus(d, static_cast<Window>(field.winId()), RevertToParent, CurrentTime);
    XSync(d, False);
    wait_ms(500);
    Pinger pinger;
    std::printf("program: %s\n", program_path);

    // Typing.
    auto start = Clock::now();
    for (int i = 0; i < 200; ++i) {
        tap(d, XK_apostrophe);
        wait_ms(60);
        tap(d, XK_a);
        wait_ms(60);
        if (i % 20 == 19)
            field.clear();
    }
    wait_ms(200);
    const auto typing = pinger.since(start);
    std::printf(
        "typing, 200 replacements: round trips %zu, median %.2f ms, p99 %.2f ms, "
        "longest %.2f ms\n",
        typing.size(), percentile(typing, 0.5), percentile(typing, 0.99), percentile(typing, 1.0));
    std::fflush(stdout);
    program.drain();

    // Blocked output: nobody reads the program's standard output until 3 s after the last
    // shortcut, and then a thread of the probe's own that never talks to the server reads it
    // (the probe's own requests may wait for the server meanwhile).
    start = Clock::now();
    std::thread reader([&program, read_at = start + std::chrono::milliseconds(80 * 70 + 3000)] {
        std::this_thread::sleep_until(read_at);
        for (int i = 0; i < 50; ++i) {
            program.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (int i = 0; i < 80; ++i) {
        tap(d, XK_equal);
        wait_ms(30);
        tap(d, XK_z);
        tap(d, XK_space);
        wait_ms(40);
    }
    reader.join();
    wait_ms(300);
    const auto blocked = pinger.since(start);
    std::printf("blocked output, 80 warnings: longest round trip %.2f ms\n",
                percentile(blocked, 1.0));
    std::fflush(stdout);
    field.clear();

    // Mapping changes: replacements of a character the layout lacks, 2 s apart, and the
    // changes of the keyboard mapping every client was sent for them (until 11 s after).
    int xkb_event = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, op = 0;
    const bool have_xkb = XkbQueryExtension(d, &op, &xkb_event, &xkb_error, &major, &minor);
    if (have_xkb)
        XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XSync(d, False);
    const auto count_mapping_events = [&](int& core, int& xkb) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MappingNotify)
                ++core;
            else if (have_xkb && event.type == xkb_event &&
                     reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbMapNotify)
                ++xkb;
        }
    };
    int core = 0, xkb = 0;
    count_mapping_events(core, xkb);
    core = xkb = 0;
    constexpr int EURO_ROUNDS = 10;
    for (int i = 0; i < EURO_ROUNDS; ++i) {
        tap(d, XK_equal);
        wait_ms(60);
        tap(d, XK_e);
        wait_ms(1940);
        count_mapping_events(core, xkb);
    }
    wait_ms(11000);
    count_mapping_events(core, xkb);
    std::printf(
        "mapping changes, %d replacements of \"=e\" 2 s apart: core MappingNotify %.1f, "
        "XkbMapNotify %.1f per replacement\n",
        EURO_ROUNDS, core / double(EURO_ROUNDS), xkb / double(EURO_ROUNDS));
    std::fflush(stdout);
    field.clear();

    // Stopped program.
    double longest = 0;
    int inside = 0, rounds = 0;
    for (int round = 0; round < 5; ++round) {
        for (double offset = 19.0; offset <= 23.0; offset += 0.5, ++rounds) {
            tap(d, XK_apostrophe);
            wait_ms(80);
            tap(d, XK_a);
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(offset * 1000)));
            ::kill(-program.pid(), SIGSTOP);  // the whole job, as Ctrl+Z stops it
            const auto stopped = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(-program.pid(), SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            double stall = 0;
            for (double took : pinger.since(stopped))
                stall = std::max(stall, took);
            longest = std::max(longest, stall);
            if (stall > 10)
                ++inside;
            program.drain();
            wait_ms(200);
            field.clear();
        }
    }
    std::printf(
        "stopped program, %d rounds: stops inside an edit %d, longest round trip %.2f ms "
        "(SIGCONT after 1500 ms)\n",
        rounds, inside, longest);
    XCloseDisplay(d);
    return 0;
}
