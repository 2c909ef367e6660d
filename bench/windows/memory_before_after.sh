#!/usr/bin/env bash
# Idle memory under wine before and after the Direct3D changes, in one run: wine's notepad, the
# bare static-Qt tray program and OrvaLume.exe, each as it was linked before (Direct3D and the
# common dialogs imported, and the GPU probe that Qt's windows plugin made for every window,
# given back by bench/windows/gpu_probe.cpp) and as it is now, and OrvaLume with one of the two
# changes alone. Not a test: a benchmark, run by hand (about 5 minutes once the static Qt is
# built; bench/windows/memory_under_wine.py does the measuring).
#
# Usage: bench/windows/memory_before_after.sh [OUTPUT_DIR] [--idle SECONDS]
#   ORVALUME_JOBS  parallel jobs (default nproc)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo="$PWD"
out="${1:-build-memory}"
shift || true
jobs="${ORVALUME_JOBS:-$(nproc)}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

qt_prefix="$(ORVALUME_JOBS="$jobs" bash tools/windows/build_qt.sh | tail -n1)"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake"
           -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release)

probe="$out/gpu_probe.o"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -c bench/windows/gpu_probe.cpp -o "$probe"

# One build folder each, relinked per variant: DELAY (ON/OFF) and PROBE (yes/no).
link_variant() {  # folder source target exe delay probe copy
    local dir="$1" source="$2" target="$3" exe="$4" delay="$5" with_probe="$6" copy="$7"
    local flags="-static"
    [[ "$with_probe" == yes ]] && flags="-static $probe"
    cmake -S "$source" -B "$dir" -G Ninja --no-warn-unused-cli "${toolchain[@]}" \
        -DORVALUME_WINDOWS_DELAY_LOAD="$delay" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DORVALUME_PACKAGED=ON -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF \
        >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
    cmake --build "$dir" --parallel "$jobs" --target "$target" >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log" >&2; exit 1; }
    cp "$dir/$exe" "$copy"
}

echo "-- Linking the variants in $out" >&2
link_variant "$out/bare" bench/windows/bare_tray bare_tray bare_tray.exe OFF yes "$out/bare-before.exe"
link_variant "$out/bare" bench/windows/bare_tray bare_tray bare_tray.exe ON no "$out/bare-after.exe"
link_variant "$out/app" . orvalume OrvaLume.exe OFF yes "$out/orvalume-before.exe"
link_variant "$out/app" . orvalume OrvaLume.exe OFF no "$out/orvalume-probe-gone.exe"
link_variant "$out/app" . orvalume OrvaLume.exe ON yes "$out/orvalume-delay-loaded.exe"
link_variant "$out/app" . orvalume OrvaLume.exe ON no "$out/orvalume-after.exe"

python3 bench/windows/memory_under_wine.py \
    --bare "bare tray before=$out/bare-before.exe" --bare "bare tray after=$out/bare-after.exe" \
    --orvalume "OrvaLume before=$out/orvalume-before.exe" \
    --orvalume "probe gone, DLLs imported=$out/orvalume-probe-gone.exe" \
    --orvalume "DLLs delay-loaded, probe=$out/orvalume-delay-loaded.exe" \
    --orvalume "OrvaLume after=$out/orvalume-after.exe" \
    --json "$out/memory.json" "$@"
