#!/bin/sh
# Start-up to the start menu: under a bare Xvfb screen of each size, the milliseconds from the
# program's start until its start-menu dialog ("メインメニュー") is mapped, several runs each,
# with the program's resident memory when the menu came. Uses a copy of the program in a work
# folder with no settings file, so every run is a first run.
#
# Usage: startup_time.sh PATH-TO-sorvane [RUNS]   Needs: Xvfb, a C compiler with libX11.
set -u
program=${1:?usage: startup_time.sh PATH-TO-sorvane [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-startup-XXXXXX")
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
cc -O2 -o "$work/map_wait" "$here/map_wait.c" -lX11 || exit 1
cp "$program" "$work/sorvane" || exit 1
export LC_ALL=C.UTF-8
# A first run each time: no settings file beside the copy, and none of the user's read.
export XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
n=0
for size in 1920x1080 3840x2160; do
    n=$((n + 1))
    display=:$((90 + ($$ + n) % 9))
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for i in 1 2 3 4 5 6 7 8 9 10; do
        DISPLAY=$display xdpyinfo 2>/dev/null | grep -q "dimensions: *$size" && break
        sleep 0.2
    done
    DISPLAY=$display xdpyinfo 2>/dev/null | grep -q "dimensions: *$size" ||
        { echo "startup: no Xvfb of $size on $display"; exit 1; }
    times=""
    for run in $(seq "$runs"); do
        rm -f "$work/Sorvane.ini"
        t=$(DISPLAY=$display "$work/map_wait" "メインメニュー" 20 "$work/sorvane") || t=timeout
        times="$times; $t"
    done
    echo "$size: start menu after$times"
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done
