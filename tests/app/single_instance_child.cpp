// A program that claims the single instance as OrvaLume does, for the single-instance tests.
// Usage: single_instance_child KEY [--wait MS] [--fd-limit N]
// Prints "first", "running" or "unavailable" once it has claimed; the first instance then
// prints "activated" for each later start that asks it to come forward, until its standard
// input closes. --wait: how long it waits for an instance that does not answer (claim's
// argument, 1000 by default); --fd-limit: it may hold no more than N files at once.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/single_instance.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    int wait_ms = 1000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--wait") == 0) {
            wait_ms = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--fd-limit") == 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(std::atoi(argv[i + 1]));
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    QCoreApplication app(argc, argv);
    SingleInstance instance(QString::fromLocal8Bit(argc > 1 ? argv[1] : ""));
    switch (instance.claim(wait_ms)) {
        case SingleInstance::Claim::First:
            say("first");
            break;
        case SingleInstance::Claim::AlreadyRunning:
            say("running");
            return 0;
        case SingleInstance::Claim::Unavailable:
            say("unavailable");
            return 1;
    }
    QObject::connect(&instance, &SingleInstance::activation_requested, [] { say("activated"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
