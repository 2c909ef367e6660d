#!/usr/bin/env bash
# Stage: Build and tests
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${ORVALUME_JOBS:-$(nproc)}"
# Tests and benchmarks are asked for explicitly: a build directory configured by run.sh keeps
# them off in its cache.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUME_BUILD_TESTS=ON \
    -DORVALUME_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --no-tests=error
