#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, stage by stage:
# the Linux stages first (tools/stages/1*-4*), then the Windows ones (tools/stages/5*-9*), so
# that a Linux failure is reported before the long Windows stages.
# Usage: tools/test.sh [--linux]   (--linux: the Linux stages only)
set -euo pipefail
cd "$(dirname "$0")/.."

linux_only=0
case "${1:-}" in
"") ;;
--linux) linux_only=1 ;;
*) echo "test.sh: unknown option $1 (use --linux for the Linux stages only)" >&2; exit 2 ;;
esac

# The Windows toolchain (wine, mingw-w64) is installed only when the Windows stages come.
bash tools/deps.sh --tests
windows_deps=0

started=$SECONDS
ran=0
for stage in tools/stages/[0-9][0-9]-*.sh; do
    number="$(basename "$stage")"
    number="${number%%-*}"
    if ((10#$number >= 50)); then
        ((linux_only)) && continue
        ((windows_deps)) || bash tools/deps.sh --windows
        windows_deps=1
    fi
    stage_started=$SECONDS
    echo "== $(sed -n 's/^# Stage: //p' "$stage") =="
    bash "$stage"
    ran=$((ran + 1))
    echo "-- $(basename "$stage" .sh): $((SECONDS - stage_started)) s"
done
if ((ran == 0)); then
    echo "test.sh: no stage found in tools/stages" >&2
    exit 1
fi
echo "== All $ran stages passed in $((SECONDS - started)) s =="
