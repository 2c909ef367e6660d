#!/usr/bin/env bash
# Stage: Build and tests with AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${ORVALUME_JOBS:-$(nproc)}"
# Built for a local stand-in of the maker's site (a loopback address, with a trailing slash)
# and without the update check: the suites must hold in every build the options allow.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALUME_SANITIZE=ON \
    -DORVALUME_WEBSITE_URL=http://127.0.0.1:9/ -DORVALUME_UPDATE_CHECK=OFF \
    -DORVALUME_BUILD_TESTS=ON -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE nosan --no-tests=error
