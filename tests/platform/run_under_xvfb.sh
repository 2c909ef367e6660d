#!/bin/sh
# Runs a program under an X server of its own: a private Xvfb (the display number is chosen by
# the server itself, so parallel runs never clash), the US layout, no key repeat.
# Usage: run_under_xvfb.sh PROGRAM [ARGS...]
set -u
tmp=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$tmp"' EXIT INT TERM
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$tmp/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        cat "$tmp/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY
setxkbmap -layout us || exit 1
xset r off || exit 1
"$@"
exit $?
