#include "base/console.h"

#include <cstdio>
#include <mutex>

namespace console {

namespace {
std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void print_line(std::string_view line) {
    std::lock_guard lock(output_mutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void flush() {
    std::lock_guard lock(output_mutex());
    std::fflush(stdout);
}

}  // namespace console
