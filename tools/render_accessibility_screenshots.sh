#!/usr/bin/env bash
# The pictures of docs/accessibility.md, one per look it shows, in both themes, taken from a
# built program on a private Xvfb with settings of its own in a temporary folder:
#   PREFIX-secondary-buttons-THEME.png  the settings dialog (its secondary buttons)
#   PREFIX-focus-THEME.png              the main window, the keyboard's focus on the switch
#   PREFIX-long-name-THEME.png          the list of excluded applications with an 88-character name
#   PREFIX-scale2-THEME.png             the cheat-sheet tile at a scale of 2 (QT_SCALE_FACTOR=2)
#   PREFIX-wayland-THEME.png            the main window in a Wayland session (XDG_SESSION_TYPE)
# PREFIX is "after" for this tree's program; "before" pictures come from an older build
# (--program), which is how the committed ones were made.
#
# Needs what tools/render_screenshots.sh needs (tools/deps.sh --assets).
# Usage: tools/render_accessibility_screenshots.sh [--program PATH --prefix NAME
#            --excluded-button-y Y] [OUTPUT_FOLDER]   (default: docs/screenshots/accessibility)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
prefix=after
program=./build/orvalume
excluded_y=373  # the settings dialog's button of the excluded list (369 in builds before 1.2.2)
while [[ $# -gt 1 && "$1" == --* ]]; do
    case "$1" in
    --program) program="$2" ;;
    --prefix) prefix="$2" ;;
    --excluded-button-y) excluded_y="$2" ;;
    *) echo "render_accessibility_screenshots: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
target="${1:-$root/docs/screenshots/accessibility}"
out="$(mkdir -p "$target" && cd "$target" && pwd)"

name=render_accessibility_screenshots
# shellcheck source=tools/lib/screenshot_session.sh
source "$root/tools/lib/screenshot_session.sh"
screenshot_require Xvfb xdotool setxkbmap import convert compare
[[ "$program" != ./build/orvalume ]] || screenshot_build
long="org.example.UnOutilDeBureauADistanceAuNomTresLongPourVoirCeQuiSePasse.Client-1234567890123"
screenshot_workdir '{}'
screenshot_xvfb 2000x1100  # room for the main window at a scale of 2

main_window() { timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1; }
# run THEME [VARIABLE=VALUE...]: the program alone on the display, in THEME.
run() {
    local theme="$1"
    shift
    [[ -z "${program_pid:-}" ]] || { kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null || true; }
    printf '{"first_run_done": true, "theme": "%s", "excluded_apps": ["%s", "xfreerdp", "KeePassXC"]}\n' \
        "$theme" "$long" >"$work/root/config.json"
    screenshot_program "$@"
    main="$(main_window)"
    sleep 1.5  # the switch's animation and the first paint
}

for theme in light dark; do
    run "$theme"
    # The keyboard's focus on the switch: round the window once, backwards then forwards.
    xdotool windowfocus --sync "$main"
    xdotool key shift+Tab Tab
    shot_settled "$main" "$out/$prefix-focus-$theme.png"
    xdotool mousemove --window "$main" 85 427 click 1  # " Paramètres"
    settings="$(timeout 20 xdotool search --sync --onlyvisible --name '^Param' | head -n1)"
    shot_settled "$settings" "$out/$prefix-secondary-buttons-$theme.png"
    xdotool mousemove --window "$settings" 365 "$excluded_y" click 1
    excluded="$(timeout 20 xdotool search --sync --onlyvisible --name '^Applications exclues$' | head -n1)"
    shot_settled "$excluded" "$out/$prefix-long-name-$theme.png"

    run "$theme" QT_SCALE_FACTOR=2
    shot_settled "$main" "$work/scale2.png"
    # The tile's column: x 700-910, y 95-285 at a scale of 1.
    convert "$work/scale2.png" -crop 420x380+1400+190 +repage -strip \
        -define png:exclude-chunks=date,time "PNG32:$out/$prefix-scale2-$theme.png"

    run "$theme" XDG_SESSION_TYPE=wayland
    shot_settled "$main" "$out/$prefix-wayland-$theme.png"
done
echo "render_accessibility_screenshots: written to $out"
