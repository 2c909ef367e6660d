#!/usr/bin/env bash
# Stage: House style (clang-format) and clang-tidy
# The whole tree's C++ is formatted as .clang-format says, and clang-tidy's checks of
# .clang-tidy find nothing in what the Linux build compiles (src, tests, bench, fuzz). The
# Win32 sources are compiled only by the mingw stages and are formatted, not tidied.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${ORVALUME_JOBS:-$(nproc)}"

echo "-- clang-format"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/orvalume-format.$$; then
    grep -E '^[^ ].*: (error|warning):' /tmp/orvalume-format.$$ | cut -d: -f1 | sort -u |
        sed 's/^/   not formatted: /'
    rm -f /tmp/orvalume-format.$$
    echo "[Erreur] Des fichiers ne suivent pas .clang-format (clang-format -i <fichier>)." >&2
    exit 1
fi
rm -f /tmp/orvalume-format.$$

echo "-- clang-tidy"
# The build of stage 10 (its compile_commands.json and the files moc and CMake generate).
if [[ ! -f build/compile_commands.json ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUME_BUILD_TESTS=ON \
        -DORVALUME_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build build -j"$jobs"
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# run-clang-tidy always asks for colours: they are taken out so that the findings can be counted.
run-clang-tidy -p build -j"$jobs" -quiet "$PWD/(src|tests|bench|fuzz)/" 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
findings="$(grep -cE ': (error|warning): ' "$log" || true)"
if ((status != 0 || findings != 0)); then
    grep -E ': (error|warning): ' -A3 "$log" | head -200
    echo "[Erreur] clang-tidy : $findings constat(s)." >&2
    exit 1
fi
echo "-- clang-tidy: nothing found in $(grep -c '"file"' build/compile_commands.json) files"
