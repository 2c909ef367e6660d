#!/usr/bin/env bash
# Renders the README's screenshots (docs/screenshots): the control panel and the cheat sheet,
# taken from the built program (development build in build/) on a private Xvfb, with settings of
# its own in a temporary folder (nothing of the user's or of the source tree is read or written).
#
# Needs Xvfb, xdotool, setxkbmap and ImageMagick (import, convert): tools/deps.sh --assets.
# The screenshots are committed; building, running and the tests never call this script.
#
# Usage: tools/render_screenshots.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$root/docs/screenshots"

for tool in Xvfb xdotool setxkbmap import convert; do
    command -v "$tool" >/dev/null || { echo "render_screenshots: $tool is missing (tools/deps.sh --assets)" >&2; exit 1; }
done

[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target orvalume >/dev/null

work="$(mktemp -d)"
xvfb_pid="" program_pid=""
cleanup() {
    set +e
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A resource root of its own: the shipped data and settings past the first-run wizard.
mkdir -p "$work/root/src" "$work/home" "$work/appdata"
cp -r src/config src/languages src/assets "$work/root/src/"
cat >"$work/root/config.json" <<'EOF'
{"enabled": true, "first_run_done": true, "language": "Espagnol", "layout": "AZERTY",
 "theme": "light", "ui_mode": "standard", "help_size": "medium",
 "notifications": false, "discrete_notifications": true}
EOF

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x900x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
[[ -s "$work/display" ]] || { echo "render_screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
setxkbmap -layout us

env ORVALUME_RESOURCE_ROOT="$work/root" HOME="$work/home" APPDATA="$work/appdata" \
    XDG_CONFIG_HOME="$work/appdata" ORVALUME_LOCAL_UPDATE_SERVICE=http://127.0.0.1:9 \
    QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 ./build/orvalume >"$work/out.txt" 2>&1 &
program_pid=$!

# shot WINDOW_ID FILE: the window alone, without metadata (re-rendering gives the same bytes
# as long as the window looks the same).
shot() {
    import -window "$1" "$work/shot.png"
    convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

mkdir -p "$out"
main="$(timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1)"
sleep 1.5  # the switch's animation and the first paint
shot "$main" "$out/main-window.png"

# The cheat sheet, opened from its tile in the panel's right-hand card ("Afficher la liste des
# combinaisons"), where the standard mode lays it out.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH * 85 / 100)) $((HEIGHT * 42 / 100)) click 1
help="$(timeout 20 xdotool search --sync --onlyvisible --name '^Rappel des touches' | head -n1)"
sleep 1
shot "$help" "$out/cheat-sheet.png"

echo "render_screenshots: written to $out"
