#!/usr/bin/env bash
# Installs what is missing, builds OrvaLume (development mode) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build --target orvalume -j"$(nproc)"
exec ./build/orvalume "$@"
