#!/usr/bin/env bash
# Stage: Build and tests with AddressSanitizer + UndefinedBehaviorSanitizer
# (built without the update check, so that the suite also holds in a build made that way)
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="$(nproc)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALUME_SANITIZE=ON -DORVALUME_UPDATE_CHECK=OFF \
    -DORVALUME_BUILD_TESTS=ON -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE nosan --no-tests=error
