// Helper of the crash-safety test: sets "counter" to the next numbers in a loop, one write each,
// and prints each number once its write has returned. The test kills it at random moments.
// Usage: config_writer_child <resource root>
#include <cstdio>
#include <exception>

#include "config/config.h"
#include "config/paths.h"

int main(int argc, char* argv[]) try {
    if (argc != 2)
        return 2;
    ConfigManager config(paths::Mode::Development, QString::fromLocal8Bit(argv[1]));
    long long counter = config.get("counter", 0).get<long long>();
    for (;;) {
        ++counter;
        if (!config.set("counter", counter)) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
        std::printf("%lld\n", counter);
        std::fflush(stdout);
    }
} catch (const std::exception& error) {
    std::fprintf(stderr, "config_writer_child: %s\n", error.what());
    return 1;
}
