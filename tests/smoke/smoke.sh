#!/bin/sh
# Smoke run of the program under a real X server: Sorvane starts on a bare Xvfb screen, the start
# menu opens on the guitar sample with a JACK MIDI monitor as the output device (from a prepared
# settings file), Enter starts playing, one mouse click on the middle keyboard plays a note, and
# Escape with Enter (Yes) quits. Passes when the program exits 0, the monitor received a note-on
# and a note-off, and the settings file was written back.
#
# Usage: smoke.sh PATH-TO-sorvane
# Needs: Xvfb, xdotool, jackd (dummy backend), jack_wait, jack_midi_dump. Runs in about 10 s.
set -u

program=${1:?usage: smoke.sh PATH-TO-sorvane [JACK-SERVER-NAME]}
server=${2:-sorvane-smoke}
for tool in Xvfb xdotool jackd jack_wait jack_midi_dump; do
    command -v "$tool" >/dev/null 2>&1 || { echo "smoke: $tool is missing"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-smoke-XXXXXX")
xvfb_pid=""
jack_started=""
dump_pid=""
app_pid=""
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
    echo "smoke: FAILED: $*"
    for log in wait app jack dump xvfb; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; tail -n 30 "$work/$log.log"; }
    done
    exit 1
}

# The program keeps its settings file beside the executable: run a copy in the work folder.
cp "$program" "$work/sorvane" || fail "cannot copy $program"
cat > "$work/Sorvane.ini" <<'INI'
[WUPINFO]
INST = 9
SRC = 1
OPTION = 0
DEV = midi-monitor:input
FILE = 
INI

# A JACK server of our own with a MIDI monitor: the program lists the monitor's input port.
# One fixed name, so a server left by an interrupted run is found and replaced next time.
export JACK_DEFAULT_SERVER="$server"
# xdotool matches window names in the locale's encoding: with no locale set (CI, cron, env -i)
# it never finds the Japanese titles. C.UTF-8 is built into glibc, so it always exists.
export LC_ALL=C.UTF-8
export JACK_NO_AUDIO_RESERVATION=1
fixture="$(dirname "$0")/../../scripts/jack-fixture.sh"
sh "$fixture" start "$work/jack" >/dev/null || fail "the JACK dummy server did not start"
jack_started=1
jack_midi_dump >"$work/dump.log" 2>&1 &
dump_pid=$!

# A bare X server (no window manager) on the first free display from :91.
display=91
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "Xvfb did not start"; sleep 0.1
done
sleep 0.5 # the monitor's port is registered by now

"$work/sorvane" >"$work/app.log" 2>&1 &
app_pid=$!

# Waits until a window whose name is $1 is mapped; prints its id.
# Waits up to 30 s for a visible window named $1 (a loaded machine's first start of a Qt program
# can take seconds); says which way it failed, since a program that ended is another fault.
wait_window() {
    n=0
    while [ $n -lt 300 ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        if ! kill -0 "$app_pid" 2>/dev/null; then
            echo "the program ended before '$1' was shown" >"$work/wait.log"
            return 1
        fi
        n=$((n + 1)); sleep 0.1
    done
    echo "no window '$1' after 30 s" >"$work/wait.log"
    return 1
}

menu=$(wait_window "メインメニュー") || fail "the start menu did not open"
xdotool windowfocus --sync "$menu" 2>/dev/null || xdotool windowfocus "$menu"
sleep 0.3
xdotool key Return # "演奏開始": the first default button
sleep 1.5
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the start menu"

# The guitar's middle keyboard lies at y 354..414 on a 1024 x 768 screen.
main=$(wait_window "^Sorvane$") || fail "the main window is not shown"
xdotool mousemove 500 384 click 1
sleep 0.5
xdotool windowfocus "$main" 2>/dev/null
xdotool key Escape
sleep 0.8
xdotool key Return # Yes to "終了しますが宜しいですか?"

n=0
while kill -0 "$app_pid" 2>/dev/null; do
    n=$((n + 1)); [ $n -gt 100 ] && fail "the program did not end after the quit question"
    sleep 0.1
done
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "the program exited with $code"

sleep 0.3
grep -Eq 'note on .*velocity +[1-9]' "$work/dump.log" || fail "no note-on reached the MIDI monitor"
grep -Eq 'note off|note on .*velocity +0$' "$work/dump.log" ||
    fail "no note-off reached the MIDI monitor"
grep -q '^INST = 9' "$work/Sorvane.ini" || fail "the settings file was not written back"
echo "smoke: passed (start menu, play mode, one note, quit)"
exit 0
