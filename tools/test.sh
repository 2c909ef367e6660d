#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the plain build, the AddressSanitizer + UndefinedBehaviorSanitizer build, and the Windows
# pieces cross-compiled with mingw-w64 and run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --tests
jobs="$(nproc)"

echo "== Build and tests =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Build and tests with AddressSanitizer + UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALUME_SANITIZE=ON -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE nosan

echo "== Cross-thread stress test with ThreadSanitizer =="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target core_concurrency
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tools/tsan.supp" ctest --test-dir build-tsan --output-on-failure -L stress

if [[ -f tools/test_windows.sh ]]; then
    echo "== Windows pieces (mingw-w64, wine) =="
    bash tools/test_windows.sh
fi
