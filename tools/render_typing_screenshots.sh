#!/usr/bin/env bash
# Screenshots of the typing settings and of the tray icon's two looks, taken from the built
# program (development build in build/) on a private Xvfb with a notification area (trayer):
#   settings.png          the settings dialog, with "PENDANT LA FRAPPE"
#   excluded-apps.png     the list of excluded applications, after another program had the focus
#   own-shortcuts.png     "Mes raccourcis", with a few of them, one in conflict, and one being typed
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

name=render_typing_screenshots
# shellcheck source=tools/lib/screenshot_session.sh
source "$root/tools/lib/screenshot_session.sh"
screenshot_require Xvfb xdotool setxkbmap xmessage trayer import convert compare
screenshot_build
# What a new user sees once past the first-run wizard: every other setting at its default.
screenshot_workdir '{"first_run_done": true, "custom_shortcuts": {"->": "→", "=x": "×", ":)": "☺", "'"'"'e": "è"}}'
screenshot_xvfb

# A notification area on a light panel at the top right.
screenshot_spawn trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0xE8E9ED --SetDockType false >/dev/null 2>&1
sleep 1

screenshot_program

# click WINDOW X Y: a left click at a point of a window (pixels from its top left corner; the
# windows have fixed sizes and their controls fixed places).
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

main="$(timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1)"
tray="$(timeout 20 xdotool search --sync --onlyvisible --class '^trayer$' | head -n1)"
sleep 1.5  # the switch's animation and the first paint
shot_settled "$tray" "$out/tray-on.png" 400
xdotool key ctrl+shift+e
sleep 0.8
shot_settled "$tray" "$out/tray-off.png" 400
xdotool key ctrl+shift+e

# Another program has the focus, then the control panel again: the list offers to add it.
screenshot_spawn xmessage -name Xmessage -geometry +900+500 "Une autre application"
other="$(timeout 20 xdotool search --sync --onlyvisible --class '^Xmessage$' | head -n1)"
xdotool windowfocus --sync "$other"
sleep 0.3
xdotool windowfocus --sync "$main"
sleep 0.3

click "$main" 85 427  # " Paramètres", at the left of the bottom row
settings="$(timeout 20 xdotool search --sync --onlyvisible --name '^Param' | head -n1)"
sleep 1
shot_settled "$settings" "$out/settings.png"

click "$settings" 365 373  # the button of "Applications sans remplacement"
excluded="$(timeout 20 xdotool search --sync --onlyvisible --name '^Applications exclues$' | head -n1)"
sleep 1
shot_settled "$excluded" "$out/excluded-apps.png"
xdotool key Escape  # the list closes; the settings dialog comes back
sleep 0.5
click "$settings" 223 410  # the button of "Mes raccourcis"
own="$(timeout 20 xdotool search --sync --onlyvisible --name '^Mes raccourcis$' | head -n1)"
sleep 1
click "$own" 120 420  # the shortcut field, where a new one is typed and checked as it is
xdotool type --delay 60 "'a"
xdotool key Tab
xdotool type --delay 60 "à"
sleep 0.5
shot_settled "$own" "$out/own-shortcuts.png"

echo "render_typing_screenshots: written to $out"
