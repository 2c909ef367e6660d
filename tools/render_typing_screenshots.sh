#!/usr/bin/env bash
# Screenshots of the typing settings and of the tray icon's two looks, taken from the built
# program (development build in build/) on a private Xvfb with a notification area (trayer):
#   settings.png          the settings dialog, with "PENDANT LA FRAPPE"
#   excluded-apps.png     the list of excluded applications, after another program had the focus
#   tray-on.png           the tray icon while replacement is on (enlarged 4 times)
#   tray-off.png          the same while it is off
# Settings of its own in a temporary folder: nothing of the user's or of the source tree is read
# or written.
#
# Needs Xvfb, xdotool, setxkbmap, xmessage, trayer and ImageMagick: tools/deps.sh --assets.
#
# Usage: tools/render_typing_screenshots.sh [OUTPUT_FOLDER]   (default: docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)"

for tool in Xvfb xdotool setxkbmap xmessage trayer import convert; do
    command -v "$tool" >/dev/null || { echo "render_typing_screenshots: $tool is missing (tools/deps.sh --assets)" >&2; exit 1; }
done

[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target orvalume >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/src" "$work/home" "$work/appdata"
cp -r src/config src/languages src/assets "$work/root/src/"
cat >"$work/root/config.json" <<'EOF'
{"enabled": true, "first_run_done": true, "language": "Espagnol", "theme": "light",
 "ui_mode": "standard", "notifications": false, "discrete_notifications": true}
EOF

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x900x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
[[ -s "$work/display" ]] || { echo "render_typing_screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
setxkbmap -layout us

# A notification area on a light panel at the top right.
trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0xE8E9ED --SetDockType false >/dev/null 2>&1 &
pids+=($!)
sleep 1

env ORVALUME_RESOURCE_ROOT="$work/root" HOME="$work/home" APPDATA="$work/appdata" \
    XDG_CONFIG_HOME="$work/appdata" XDG_RUNTIME_DIR="$work/home" \
    ORVALUME_LOCAL_UPDATE_SERVICE=http://127.0.0.1:9 \
    QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 ./build/orvalume >"$work/out.txt" 2>&1 &
pids+=($!)

# shot WINDOW_ID FILE [SCALE]: the window alone, without metadata.
shot() {
    import -window "$1" "$work/shot.png"
    convert "$work/shot.png" -filter point -resize "${3:-100}%" -strip \
        -define png:exclude-chunks=date,time "PNG32:$2"
}
# click WINDOW X Y: a left click at a point of a window (pixels from its top left corner; the
# windows have fixed sizes and their controls fixed places).
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

main="$(timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1)"
tray="$(timeout 20 xdotool search --sync --onlyvisible --class '^trayer$' | head -n1)"
sleep 1.5  # the switch's animation and the first paint
shot "$tray" "$out/tray-on.png" 400
xdotool key ctrl+shift+e
sleep 0.8
shot "$tray" "$out/tray-off.png" 400
xdotool key ctrl+shift+e

# Another program has the focus, then the control panel again: the list offers to add it.
xmessage -name Xmessage -geometry +900+500 "Une autre application" &
pids+=($!)
other="$(timeout 20 xdotool search --sync --onlyvisible --class '^Xmessage$' | head -n1)"
xdotool windowfocus --sync "$other"
sleep 0.3
xdotool windowfocus --sync "$main"
sleep 0.3

click "$main" 85 427  # " Paramètres", at the left of the bottom row
settings="$(timeout 20 xdotool search --sync --onlyvisible --name '^Param' | head -n1)"
sleep 1
shot "$settings" "$out/settings.png"

click "$settings" 365 369  # the button of "Applications sans remplacement"
excluded="$(timeout 20 xdotool search --sync --onlyvisible --name '^Applications exclues$' | head -n1)"
sleep 1
shot "$excluded" "$out/excluded-apps.png"

echo "render_typing_screenshots: written to $out"
