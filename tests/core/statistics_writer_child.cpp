// Helper of the crash-safety test: counts one replacement after another and writes the
// statistics after each, printing the total once its write has returned. The test kills it at
// random moments.
// Usage: statistics_writer_child <resource root>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/paths.h"
#include "config/statistics.h"

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    ConfigManager config(paths::Mode::Development, QString::fromLocal8Bit(argv[1]));
    StatisticsStore store(&config, [] { return QDate(2024, 6, 3); });
    for (unsigned i = 0;; ++i) {
        store.record("L" + std::to_string(i % 20));
        if (!store.save()) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(store.total()));
        std::fflush(stdout);
    }
}
