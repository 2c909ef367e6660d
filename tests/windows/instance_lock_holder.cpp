// Holds the instance lock named on its command line, for the instance-lock tests: prints
// "held" (or "not held") once it has tried, then waits until its standard input closes.
#include <windows.h>

#include <cstdio>

#include "platform/instance_lock.h"

int main(int argc, char* argv[]) {
    const auto result = platform::take_instance_lock(argc > 1 ? argv[1] : "", 0);
    std::printf(result.status == platform::InstanceLockResult::Status::taken ? "held\n"
                                                                             : "not held\n");
    std::fflush(stdout);
    char byte;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read > 0) {
    }
    return 0;
}
