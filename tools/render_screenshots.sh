#!/usr/bin/env bash
# Renders the README's screenshots (docs/screenshots): the control panel and the cheat sheet,
# taken from the built program (development build in build/) on a private Xvfb, with settings of
# its own in a temporary folder (nothing of the user's or of the source tree is read or written).
#
# Needs Xvfb, xdotool, setxkbmap and ImageMagick (import, convert): tools/deps.sh --assets.
# The screenshots are committed; building, running and the tests never call this script.
#
# Usage: tools/render_screenshots.sh [OUTPUT_FOLDER]   (default: docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)"

name=render_screenshots
# shellcheck source=tools/lib/screenshot_session.sh
source "$root/tools/lib/screenshot_session.sh"
screenshot_require Xvfb xdotool setxkbmap import convert compare
screenshot_build
# What a new user sees once past the first-run wizard: every other setting at its default.
screenshot_workdir '{"first_run_done": true}'
screenshot_xvfb
screenshot_program

main="$(timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1)"
sleep 1.5  # the switch's animation and the first paint
shot_settled "$main" "$out/main-window.png"

# The cheat sheet, opened from its tile in the panel's right-hand card ("Afficher la liste des
# combinaisons"), where the standard mode lays it out.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH * 85 / 100)) $((HEIGHT * 42 / 100)) click 1
help="$(timeout 20 xdotool search --sync --onlyvisible --name '^Rappel des touches' | head -n1)"
sleep 1
shot_settled "$help" "$out/cheat-sheet.png"

echo "render_screenshots: written to $out"
