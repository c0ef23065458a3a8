#!/bin/sh
# Runs a command under a bare X server of its own (no window manager), with the toolkit on its
# X platform, and passes on the command's exit status.
# Usage: under_xvfb.sh COMMAND [ARGUMENT...]
# The server picks a free display itself (-displayfd), so runs in parallel never share one.
set -u
[ $# -ge 1 ] || { echo "usage: under_xvfb.sh COMMAND [ARGUMENT...]"; exit 2; }
command -v Xvfb >/dev/null 2>&1 || { echo "under_xvfb: Xvfb is missing (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-xvfb-XXXXXX") || exit 1
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
while ! [ -s "$work/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "under_xvfb: Xvfb did not start"
        cat "$work/xvfb.log"
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb "$@"
status=$?
exit $status
