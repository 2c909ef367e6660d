#!/usr/bin/env bash
# Screenshots of the statistics in the control panel's advanced layout, one per theme, taken
# from the built program (development build in build/) on a private Xvfb:
#   statistics-light.png   the control panel, light theme
#   statistics-dark.png    the same, dark theme
# The thirteen days before today come from a stats.json written here (the same counts each
# time, by their distance from today); today's are replacements typed in the session, with the
# focus in another program. Settings of their own in a temporary folder: nothing of the user's
# or of the source tree is read or written.
#
# Needs Xvfb, xdotool, setxkbmap, xmessage and ImageMagick: tools/deps.sh --assets.
#
# Usage: tools/render_statistics_screenshots.sh [OUTPUT_FOLDER]   (default: docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)"

name=render_statistics_screenshots
# shellcheck source=tools/lib/screenshot_session.sh
source "$root/tools/lib/screenshot_session.sh"
screenshot_require Xvfb xdotool setxkbmap xmessage import convert compare
screenshot_build

# The counts of the days before today, oldest first.
history=(12 18 9 0 22 15 7 25 19 11 0 14 20)
stats_json() {
    local days="" back count
    for ((back = ${#history[@]}; back >= 1; back--)); do
        count=${history[${#history[@]} - back]}
        ((count == 0)) && continue
        days+="${days:+, }\"$(date -d "-$back day" +%F)\": {\"Espagnol\": $count}"
    done
    printf '{"version": 1, "days": {%s}, "earlier": {"Espagnol": 1240}}\n' "$days"
}

for theme in light dark; do
    screenshot_workdir "{\"first_run_done\": true, \"ui_mode\": \"advanced\", \"theme\": \"$theme\", \"notifications\": false, \"discrete_notifications\": false}"
    stats_json >"$work/root/stats.json"
    screenshot_xvfb
    screenshot_program
    main="$(timeout 20 xdotool search --sync --onlyvisible --name '^OrvaLume$' | head -n1)"
    sleep 1.5  # the switch's animation and the first paint

    # Six replacements typed in another program.
    screenshot_spawn xmessage -name Xmessage -geometry +900+700 "Une autre application"
    other="$(timeout 20 xdotool search --sync --onlyvisible --class '^Xmessage$' | head -n1)"
    xdotool windowfocus --sync "$other"
    sleep 0.3
    for keys in "apostrophe a" "apostrophe e" "apostrophe i" "apostrophe o" "asciitilde n" "apostrophe u"; do
        # shellcheck disable=SC2086
        xdotool key --delay 60 $keys space
        sleep 0.3
    done
    sleep 0.5
    shot_settled "$main" "$out/statistics-$theme.png"

    # The next theme in a session of its own.
    _screenshot_cleanup
    pids=()
    work=""
done

echo "render_statistics_screenshots: written to $out"
