#!/usr/bin/env bash
# Builds the Windows program and its installer on Debian, in one command:
#   1. installs what is missing (mingw-w64, wine, NSIS, ...: tools/deps.sh --windows);
#   2. builds a static Qt for mingw-w64 from Debian's Qt source, once (per-user cache:
#      tools/windows/build_qt.sh);
#   3. builds OrvaLume.exe in packaged mode against it;
#   4. makes the installer with CPack's NSIS generator.
# The last line of its output is the installer's path.
#
# Usage: tools/build_windows.sh
# Environment: ORVALUME_WIN_APP_BUILD_DIR (build directory, default build-windows-app),
#              ORVALUME_JOBS (parallel jobs, default nproc), XDG_CACHE_HOME (Qt cache root).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
build_dir="${ORVALUME_WIN_APP_BUILD_DIR:-build-windows-app}"
jobs="${ORVALUME_JOBS:-$(nproc)}"

bash tools/deps.sh --windows

started=$SECONDS
qt_prefix="$(ORVALUME_JOBS="$jobs" bash tools/windows/build_qt.sh | tail -n1)"
echo "-- Static Qt: $qt_prefix ($((SECONDS - started)) s)" >&2

started=$SECONDS
echo "-- Configuring OrvaLume for Windows ($build_dir)" >&2
cmake -S . -B "$build_dir" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DORVALUME_PACKAGED=ON \
    -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF >"$build_dir.configure.log" 2>&1 ||
    { cat "$build_dir.configure.log" >&2; exit 1; }
rm -f "$build_dir.configure.log"
echo "-- Building OrvaLume.exe" >&2
cmake --build "$build_dir" --parallel "$jobs" >&2
echo "-- Making the installer" >&2
(cd "$build_dir" && cpack -G NSIS >cpack.log 2>&1) ||
    { cat "$build_dir/cpack.log" >&2; exit 1; }
installer="$(ls -t "$PWD/$build_dir"/OrvaLume-*-setup-win64.exe | head -n1)"
echo "-- Program and installer built in $((SECONDS - started)) s" >&2
echo "$installer"
