#!/usr/bin/env bash
# Stage: Windows pieces (mingw-w64, wine)
# Cross-compiles the plain-Win32 pieces with mingw-w64 and runs their tests under wine, in a
# fresh wine prefix and on an X server of its own (Xvfb), so that nothing of the user's
# wine set-up or display is touched.
#   ORVALUME_WIN_BUILD_DIR  build directory (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${ORVALUME_WIN_BUILD_DIR:-build-windows}"
jobs="${ORVALUME_JOBS:-$(nproc)}"

wine64_bin="$(command -v wine64 || true)"
[[ -n "$wine64_bin" ]] || wine64_bin=/usr/lib/wine/wine64
for tool in x86_64-w64-mingw32-g++-posix "$wine64_bin" Xvfb; do
    command -v "$tool" >/dev/null || { echo "[Erreur] $tool est introuvable." >&2; exit 1; }
done
[[ -f /usr/src/googletest/CMakeLists.txt ]] ||
    { echo "[Erreur] Sources de GoogleTest absentes (paquet googletest)." >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvalume-wine.XXXXXX")"
xvfb_pid=""
cleanup() {
    set +e
    if [[ -n "${WINEPREFIX:-}" ]]; then
        WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null ||
            WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
    fi
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own: the display number is chosen by Xvfb itself.
display_file="$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$display_file" \
    >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [[ -s "$display_file" ]] && break
    sleep 0.05
done
[[ -s "$display_file" ]] || { echo "[Erreur] Xvfb n'a pas démarré." >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"  # no Mono/Gecko prompts
export WINELOADER="$wine64_bin"
# The prefix is created while the code compiles.
echo "-- Creating the wine prefix (in the background)"
"$wine64_bin" wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!

echo "-- Configuring and building ($build_dir)"
cmake --no-warn-unused-cli -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DORVALUME_WIN32_PIECES_ONLY=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine64_bin" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j"$jobs"

wait "$wineboot_pid" || { cat "$work/wineboot.log" >&2; echo "[Erreur] wineboot a échoué." >&2; exit 1; }
# Unmanaged windows: without a window manager, hiding a managed window waits for it.
"$wine64_bin" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

echo "-- Running the tests under wine"
# The top-level project returns before enable_testing() in this build: the tests are listed
# from the Windows directory.
ctest --test-dir "$build_dir/src/platform/windows" --output-on-failure -j"$jobs" --no-tests=error
