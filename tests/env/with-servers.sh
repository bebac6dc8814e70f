#!/bin/bash
# with-servers.sh CMD [ARGS...]
#
# Runs CMD with private servers started for it and stops them afterwards,
# on every exit path. Exits with CMD's status, or 125 if a required server
# could not be started.
#
# Exported to CMD:
#   DISPLAY                  Xvfb (GLX through Mesa)
#   DEMO_TEST_XORG_DISPLAY   Xorg with the dummy driver and exactly the
#                            modes of xorg-dummy.conf (video-mode extension);
#                            left unset, with a warning, if Xorg cannot run
#   PULSE_SERVER             private PulseAudio with a null sink as default
#   DEMO_TEST_PULSE_SINK     that sink's name (record SINK.monitor)
#   DEMO_TEST_PULSEDSP       the OSS emulation library, for LD_PRELOAD
#   PULSE_COOKIE             a cookie in the temporary folder, so clients
#                            leave the user's home alone
set -u

readonly START_SECONDS=10   # bound on each server start
readonly STOP_SECONDS=5     # grace before SIGKILL on teardown
readonly FIRST_DISPLAY=20
readonly LAST_DISPLAY=299
readonly MAX_X_ATTEMPTS=8
readonly SINK=demo_null

here=$(cd "$(dirname "$0")" && pwd)
server_pids=()   # "x:DISPLAYNUMBER:PID" for X servers, else "PID"
cmd_pid=""
work=""
x_display=""
x_pid=""

say() { echo "with-servers: $*" >&2; }

fail() {
    say "$*"
    exit 125
}

is_gone() {
    [ -e "/proc/$1" ] || return 0
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

all_gone() {
    local pid
    for pid in "$@"; do
        is_gone "$pid" || return 1
    done
}

# TERM, then KILL what is left after the grace time; reaps our children.
stop_pids() {
    local pid deadline=$((SECONDS + STOP_SECONDS))
    kill -TERM "$@" 2>/dev/null
    while [ "$SECONDS" -lt "$deadline" ] && ! all_gone "$@"; do
        sleep 0.1
    done
    for pid in "$@"; do
        is_gone "$pid" || kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}

descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

lock_owner() {
    local owner
    owner=$(cat "/tmp/.X$1-lock" 2>/dev/null) || return 1
    echo "${owner//[[:space:]]/}"
}

# A killed X server leaves its lock and socket behind; drop them only
# while they are still ours.
remove_x_leftovers() {
    local n=$1 pid=$2
    [ "$(lock_owner "$n")" = "$pid" ] || return 0
    rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
}

stop_x_server() {
    stop_pids "$2"
    remove_x_leftovers "$1" "$2"
}

cleanup() {
    local i entry
    # Still running only when a signal ended us: stop CMD's whole tree.
    if [ -n "$cmd_pid" ]; then
        # shellcheck disable=SC2046
        stop_pids "$cmd_pid" $(descendants "$cmd_pid")
    fi
    for ((i = ${#server_pids[@]} - 1; i >= 0; i--)); do
        entry=${server_pids[i]}
        case "$entry" in
            x:*) entry=${entry#x:}; stop_x_server "${entry%%:*}" "${entry#*:}" ;;
            *) stop_pids "$entry" ;;
        esac
    done
    [ -n "$work" ] && rm -rf "$work"
}

on_signal() {
    trap '' INT TERM HUP
    exit $((128 + $1))
}

display_is_free() {
    [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]
}

# Up means: our process still runs, holds the display's lock (another
# server may have won the number) and answers a client.
# Returns 1 if the server exited, 2 if it did not come up in time.
wait_x_up() {
    local n=$1 pid=$2 deadline=$((SECONDS + START_SECONDS))
    while [ "$SECONDS" -lt "$deadline" ]; do
        is_gone "$pid" && return 1
        if [ "$(lock_owner "$n")" = "$pid" ] &&
            DISPLAY=":$n" timeout 2 xdpyinfo >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 2
}

# start_x NAME LOG COMMAND... ; COMMAND gets the display as first argument.
# A server that exits early most likely lost its number to another one, so
# the next free number is tried; one that hangs is given up at once.
# Sets x_display and x_pid on success; the caller owns the server.
start_x() {
    local name=$1 log=$2 n pid up attempts=0
    shift 2
    for ((n = FIRST_DISPLAY; n <= LAST_DISPLAY; n++)); do
        display_is_free "$n" || continue
        "$@" ":$n" >"$log" 2>&1 </dev/null &
        pid=$!
        wait_x_up "$n" "$pid"
        up=$?
        if [ "$up" = 0 ]; then
            x_display=":$n"
            x_pid=$pid
            return 0
        fi
        stop_x_server "$n" "$pid"
        if [ "$up" = 2 ]; then
            say "$name did not answer on :$n within $START_SECONDS s"
            return 1
        fi
        attempts=$((attempts + 1))
        [ "$attempts" -ge "$MAX_X_ATTEMPTS" ] && break
        say "$name exited on :$n, trying another display"
    done
    return 1
}

start_xvfb() {
    local log="$work/xvfb.log"
    command -v Xvfb >/dev/null || fail "Xvfb not found (package xvfb)"
    command -v xdpyinfo >/dev/null || fail "xdpyinfo not found (package x11-utils)"
    start_x Xvfb "$log" Xvfb_at ||
        fail "Xvfb did not start; its last output: $(tail -n 5 "$log" 2>/dev/null)"
    server_pids+=("x:${x_display#:}:$x_pid")
    export DISPLAY=$x_display
}

# Without -noreset a server resets when its last client leaves, and can
# refuse a client that connects meanwhile.
Xvfb_at() {
    exec Xvfb "$1" -screen 0 1024x768x24 -noreset -nolisten tcp
}

Xorg_at() {
    exec Xorg "$1" -config "$here/xorg-dummy.conf" -configdir "$work/xorg.conf.d" \
        -noreset -nolisten tcp -sharevts -novtswitch -logfile "$work/xorg.log"
}

start_xorg() {
    if [ "$(id -u)" != 0 ]; then
        say "warning: not root, so no Xorg dummy server; tests that switch video modes will skip"
        return 0
    fi
    if ! command -v Xorg >/dev/null; then
        say "warning: Xorg not found (packages xserver-xorg-core, xserver-xorg-video-dummy); tests that switch video modes will skip"
        return 0
    fi
    # An empty config folder keeps the admin's snippets in /etc/X11/xorg.conf.d
    # out; Xorg ignores a folder with no .conf file in it.
    mkdir -p "$work/xorg.conf.d" && : >"$work/xorg.conf.d/00-empty.conf"
    if ! start_x Xorg "$work/xorg.out" Xorg_at; then
        say "warning: Xorg with the dummy driver did not start; tests that switch video modes will skip"
        tail -n 5 "$work/xorg.log" "$work/xorg.out" >&2 2>/dev/null
        return 0
    fi
    if ! grow_xorg_screen "$x_display"; then
        say "warning: cannot grow the Xorg screen to its Virtual size (xrandr, package x11-xserver-utils); tests that switch video modes will skip"
        stop_x_server "${x_display#:}" "$x_pid"
        return 0
    fi
    server_pids+=("x:${x_display#:}:$x_pid")
    export DEMO_TEST_XORG_DISPLAY=$x_display
}

# The server shrinks its screen to the starting mode, and refuses to switch
# to a mode larger than the screen.
grow_xorg_screen() {
    local size
    size=$(awk '$1 == "Virtual" { print $2 "x" $3; exit }' "$here/xorg-dummy.conf")
    [ -n "$size" ] || return 1
    command -v xrandr >/dev/null || return 1
    DISPLAY=$1 timeout 2 xrandr --fb "$size" >/dev/null 2>&1 || return 1
    DISPLAY=$1 timeout 2 xdpyinfo 2>/dev/null | grep -q "dimensions: *$size pixels"
}

find_pulsedsp() {
    local dir
    for dir in "/usr/lib/$(gcc -print-multiarch 2>/dev/null)" \
        "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)" \
        /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib; do
        if [ -f "$dir/pulseaudio/libpulsedsp.so" ]; then
            echo "$dir/pulseaudio/libpulsedsp.so"
            return 0
        fi
    done
    return 1
}

pulse_is_up() {
    timeout 2 pactl info 2>/dev/null | grep -q "^Default Sink: $SINK\$"
}

start_pulse() {
    local dir="$work/pulse" pid deadline
    command -v pulseaudio >/dev/null || fail "pulseaudio not found (package pulseaudio)"
    command -v pactl >/dev/null || fail "pactl not found (package pulseaudio-utils)"
    DEMO_TEST_PULSEDSP=$(find_pulsedsp) ||
        fail "libpulsedsp.so not found (package pulseaudio-utils)"
    export DEMO_TEST_PULSEDSP

    mkdir -m 700 "$dir" "$dir/home" "$dir/runtime" || fail "cannot create $dir"
    cat >"$dir/default.pa" <<EOF
load-module module-null-sink sink_name=$SINK norewinds=1 rate=44100 channels=2 format=s16le
set-default-sink $SINK
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
EOF
    # -n skips the system default.pa; as root it runs with a warning.
    # Without DISPLAY it does not try to reach a session bus through X.
    env -u DISPLAY -u DEMO_TEST_XORG_DISPLAY \
        HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
        XDG_CONFIG_HOME="$dir/home" PULSE_COOKIE="$dir/cookie" \
        pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-target=stderr \
        >"$dir/log" 2>&1 </dev/null &
    pid=$!
    server_pids+=("$pid")

    export PULSE_SERVER="unix:$dir/native"
    export PULSE_COOKIE="$dir/cookie"
    export DEMO_TEST_PULSE_SINK=$SINK
    deadline=$((SECONDS + START_SECONDS))
    while [ "$SECONDS" -lt "$deadline" ] && ! is_gone "$pid"; do
        pulse_is_up && return 0
        sleep 0.1
    done
    is_gone "$pid" && fail "PulseAudio exited; its last output: $(tail -n 5 "$dir/log")"
    fail "PulseAudio did not answer within $START_SECONDS s"
}

main() {
    [ $# -ge 1 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }
    unset DEMO_TEST_XORG_DISPLAY DEMO_TEST_PULSE_SINK DEMO_TEST_PULSEDSP

    trap cleanup EXIT
    trap 'on_signal 1' HUP
    trap 'on_signal 2' INT
    trap 'on_signal 15' TERM

    work=$(mktemp -d /tmp/demo-servers.XXXXXX) || fail "mktemp failed"
    start_xvfb
    start_xorg
    start_pulse

    # In the background so that signals reach the traps while CMD runs;
    # stdin passed on explicitly, as background jobs get /dev/null.
    "$@" <&0 &
    cmd_pid=$!
    wait "$cmd_pid"
    local status=$?
    cmd_pid=""
    exit "$status"
}

main "$@"
