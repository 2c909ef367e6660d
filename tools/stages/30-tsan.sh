#!/usr/bin/env bash
# Stage: Cross-thread stress test and the key listener's threads with ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${ORVALUME_JOBS:-$(nproc)}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DORVALUME_BUILD_TESTS=ON \
    -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target core_concurrency platform_listener
# The listener's tests start a child process of their own (fork in a threaded process).
TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tools/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -R '^(core_concurrency|platform_listener)$' \
    --no-tests=error
