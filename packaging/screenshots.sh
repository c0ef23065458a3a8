#!/bin/sh
# screenshots.sh PATH-TO-sorvane [OUTDIR [JACK-SERVER-NAME]]: makes the screenshots the metainfo shows, from the
# built program under a bare X server of 1366 x 768 pixels (near 16:9, as software centres show
# them; 768 is the shortest screen side the metainfo asks for) with a JACK dummy server and a MIDI
# monitor as the output device, as the smoke run plays:
#   OUTDIR/start-menu.png  the start menu, as the program starts
#   OUTDIR/play.png        play mode on the guitar sample, one cell held by the mouse and marked
# OUTDIR defaults to packaging/screenshots beside this script, where the committed ones lie; the
# metainfo names them by their address in the repository. JACK keeps only eight server names, so
# a test passes the name its smoke run uses (default sorvane-shots-<uid>). Run it again when the start menu or
# play mode looks different:
#   sh packaging/screenshots.sh build/release/sorvane
# Needs: Xvfb, xdotool, jackd (dummy backend), jack_wait, jack_midi_dump, and ImageMagick's
# import (Debian package imagemagick). The PNGs carry no date, so an unchanged picture gives the
# same file.
set -u

program=${1:?usage: screenshots.sh PATH-TO-sorvane [OUTDIR [JACK-SERVER-NAME]]}
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$here/screenshots}
server=${3:-sorvane-shots-$(id -u)}
width=1366
height=768
for tool in Xvfb xdotool jackd jack_wait jack_midi_dump import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "screenshots: $tool is missing"; exit 1; }
done
mkdir -p "$out" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-shots-XXXXXX")
xvfb_pid=""
jack_started=""
dump_pid=""
app_pid=""
fixture="$here/../scripts/jack-fixture.sh"
cleanup() {
    for pid in $app_pid $dump_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    [ -n "$jack_started" ] && sh "$fixture" stop "$work/jack" >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
    echo "screenshots: FAILED: $*"
    for log in app jack xvfb; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; tail -n 20 "$work/$log.log"; }
    done
    exit 1
}

# A settings file beside a copy of the program (the portable place, read before the user's own)
# chooses the guitar sample and the monitor, so the user's settings neither change the pictures
# nor are changed by them.
cp "$program" "$work/sorvane" || fail "cannot copy $program"
cat >"$work/Sorvane.ini" <<'INI'
[WUPINFO]
INST = 9
SRC = 1
OPTION = 0
DEV = midi-monitor:input
FILE = 
INI

export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1
# xdotool finds the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8
sh "$fixture" start "$work/jack" >/dev/null || fail "the JACK dummy server did not start"
jack_started=1
jack_midi_dump >/dev/null 2>&1 &
dump_pid=$!

display=81
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "Xvfb did not start"; sleep 0.1
done
sleep 0.5

"$work/sorvane" >"$work/app.log" 2>&1 &
app_pid=$!
wait_window() {
    n=0
    while [ $n -lt 300 ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$app_pid" 2>/dev/null || return 1
        n=$((n + 1)); sleep 0.1
    done
    return 1
}
# The whole screen as an 8-bit RGB PNG without time chunks.
shoot() {
    import -window root -depth 8 -define png:exclude-chunks=date,time +set date:create \
        +set date:modify "png24:$work/shot.png" || fail "import could not read the screen"
    mv "$work/shot.png" "$1" || fail "cannot write $1"
    echo "screenshots: wrote $1"
}

menu=$(wait_window "メインメニュー") || fail "the start menu did not open"
# Moved away from the menu's buttons, so none is drawn as hovered.
xdotool mousemove 0 0
sleep 1
shoot "$out/start-menu.png"

xdotool windowfocus --sync "$menu" 2>/dev/null || xdotool windowfocus "$menu"
sleep 0.3
xdotool key Return # "演奏開始"
main=$(wait_window "^Sorvane$") || fail "play mode did not open"
sleep 1.5
# The guitar's middle keyboard runs across the middle of the screen; a cell held there is lit.
xdotool mousemove $((width * 49 / 100)) $((height / 2)) mousedown 1
sleep 0.8
shoot "$out/play.png"
xdotool mouseup 1
sleep 0.5

xdotool windowfocus "$main" 2>/dev/null
xdotool key Escape
sleep 0.8
xdotool key Return # Yes to the quit question
n=0
while kill -0 "$app_pid" 2>/dev/null; do
    n=$((n + 1)); [ $n -gt 100 ] && fail "the program did not end after the quit question"
    sleep 0.1
done
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "the program exited with $code"
echo "screenshots: done"
