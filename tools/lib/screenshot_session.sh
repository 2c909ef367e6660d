# shellcheck shell=bash
# The part the screenshot scripts share, sourced by them: the built program (development build in
# build/) on a private Xvfb, with settings of its own in a temporary folder, so that nothing of the
# user's or of the source tree is read or written.
#
# The sourcing script sets `name` (its name in messages) and calls, in this order:
#   screenshot_require TOOL...    stop with a message when a tool is missing
#   screenshot_build              build the program
#   screenshot_workdir SETTINGS   the temporary folder `work`, with the shipped data and SETTINGS
#                                 as the user's config.json; removed at exit with every process
#                                 started through screenshot_spawn
#   screenshot_xvfb [WxH]         a private Xvfb (1280x900), exported as DISPLAY, with the us layout
#   screenshot_program [VAR=VALUE...]  the program itself
# and then shot (or shot_settled) WINDOW_ID FILE [SCALE%] for each picture.
: "${name:?the sourcing script sets name}"

screenshot_require() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing (tools/deps.sh --assets)" >&2; exit 1; }
    done
}

screenshot_build() {
    [[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target orvalume >/dev/null
}

# Processes to end at exit, newest first.
pids=()
_screenshot_cleanup() {
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    [[ -n "${work:-}" ]] && rm -rf "$work"
}
trap _screenshot_cleanup EXIT

# screenshot_spawn COMMAND...: start in the background, ended at exit.
screenshot_spawn() {
    "$@" &
    pids+=($!)
}

screenshot_workdir() {
    work="$(mktemp -d)"
    mkdir -p "$work/root/src" "$work/home" "$work/appdata"
    cp -r src/config src/languages src/assets "$work/root/src/"
    printf '%s\n' "$1" >"$work/root/config.json"
}

screenshot_xvfb() {
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${1:-1280x900}x24" 3>"$work/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
    [[ -s "$work/display" ]] || { echo "$name: Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    setxkbmap -layout us
}

# screenshot_program [VARIABLE=VALUE...]: the program (`program`, default ./build/orvalume), with
# these variables added to its environment; its pid is left in `program_pid`.
screenshot_program() {
    env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE ORVALUME_RESOURCE_ROOT="$work/root" \
        HOME="$work/home" APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/appdata" \
        XDG_RUNTIME_DIR="$work/home" ORVALUME_LOCAL_UPDATE_SERVICE=http://127.0.0.1:9 \
        QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$@" "${program:-./build/orvalume}" >"$work/out.txt" 2>&1 &
    program_pid=$!
    pids+=($!)
}

# shot WINDOW_ID FILE [SCALE]: the window alone (enlarged by SCALE percent without smoothing),
# without metadata, so that rendering again gives the same bytes while the window looks the same.
shot() {
    import -window "$1" "$work/shot.png"
    if [[ -n "${3:-}" ]]; then
        convert "$work/shot.png" -filter point -resize "$3%" -strip \
            -define png:exclude-chunks=date,time "PNG32:$2"
    else
        convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "PNG32:$2"
    fi
}

# shot_settled WINDOW_ID FILE [SCALE]: as shot, once two pictures taken 0.3 s apart are the same
# (a notification area that is still embedding its icons, an animation that has not ended).
shot_settled() {
    shot "$@"
    for _ in $(seq 20); do
        sleep 0.3
        cp "$2" "$work/settled.png"
        shot "$@"
        [[ "$(compare -metric AE "$2" "$work/settled.png" null: 2>&1 || true)" == 0 ]] && return 0
    done
    echo "$name: $2 did not settle" >&2
    return 1
}
