#!/bin/sh
# Smoke run of the program under a real X server, in three acts, each with a prepared settings file
# that chooses a JACK MIDI monitor as the output device:
# 1. The start menu opens on the guitar sample, Enter starts playing, one mouse click on the
#    middle keyboard plays a note, the main menu's "MPE設定" switches MPE mode on, a note left
#    ringing is followed by a slide on another keyboard, and Escape with Enter (Yes) quits. The
#    monitor must have received a note-on and a note-off, the two MPE notes on two member
#    channels at once, and the settings file must have been written back with MPE on.
# 2. "鍵盤作成" with no file: a drag makes a keyboard, its menu's "設定" opens the settings
#    dialog, the program becomes 5 and OK stores it; the main menu switches to play mode, a click
#    plays the keyboard, and Escape with Yes to the loss question quits. The monitor must have
#    received the program change to 5 and the note.
# 3. --lang=en: the start menu comes up in English and its "Quit" ends the program.
# Passes when all three acts do and the program exits 0 each time.
#
# Usage: smoke.sh PATH-TO-sorvane
# Needs: Xvfb, xdotool, jackd (dummy backend), jack_wait, jack_midi_dump. Runs in about 20 s.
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
        # The silencing on close (controllers 120 and 123 on 16 channels) says little.
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; grep -Ev 'controller 12[03],|ProcessGraph' "$work/$log.log" | tail -n 30; }
    done
    exit 1
}

# A settings file beside a copy of the program in a folder of its own makes a portable copy,
# which reads and writes it there: run one in the work folder.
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

# Top-left corner of window $1 on the screen (no window manager: no frame around it).
window_origin() {
    xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p'
}
# Clicks the middle of a control of dialog window $1 at dialog units x y w h (2 pixels each).
click_control() {
    set -- "$1" "$2" "$3" "$4" "$5" $(window_origin "$1")
    xdotool mousemove $(($6 + ($2 + $4 / 2) * 2)) $(($7 + ($3 + $5 / 2) * 2)) click 1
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
# MPE on from the program's own dialog: the main menu on the background (above the keyboards)
# and its second item, "MPE設定"; its check box, then Enter for "設定変更".
xdotool mousemove 500 100 click 3
sleep 0.7
xdotool key Down Down Return
mpe=$(wait_window "MPE設定") || fail "the MPE dialog did not open"
sleep 0.3
click_control "$mpe" 7 7 40 10 # "MPEで演奏する"
sleep 0.2
xdotool key Return
sleep 0.8
xdotool search --onlyvisible --name "MPE設定" >/dev/null 2>&1 && fail "Enter did not close the MPE dialog"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the MPE dialog"
xdotool windowfocus "$main" 2>/dev/null
# A note left while it rings, then a slide on another keyboard: the held mouse leaves the middle
# keyboard upwards with a 6-pixel step (400 ms a pixel of ringing), crosses the gap into the top
# keyboard (y 192..252), slides along it and lifts there, ending that note at once.
mpe_from=$(wc -l <"$work/dump.log")
xdotool mousemove 500 384 mousedown 1 sleep 0.2 mousemove 500 370 sleep 0.05 mousemove 500 356 \
    sleep 0.05 mousemove 500 350 sleep 0.1 mousemove 500 300 sleep 0.1 mousemove 500 240 \
    sleep 0.2 mousemove 560 240 sleep 0.1 mousemove 620 240 sleep 0.2 mouseup 1
sleep 3
# Under MPE each note has a member channel (2..16, 1..15 as the monitor counts from 0) of its own:
# the slide's note must start on another member channel while the first still sounds.
tail -n +"$((mpe_from + 1))" "$work/dump.log" | awk '
    !match($0, /\(channel +[0-9]+\)/) { next }
    { t = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", t); ch = t + 0 }
    / note on / && $NF + 0 > 0 { if (ch == 0) manager = 1
        for (c in on) if (on[c] && c + 0 != ch) overlap = 1
        on[ch] = 1; next }
    / note off | note on / { on[ch] = 0 }
    END { exit !(overlap && !manager) }' ||
    fail "MPE: no two member channels sounded at once (monitor: $(tail -n +"$((mpe_from + 1))" "$work/dump.log" | grep -c note) note lines)"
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
grep -q '^ENABLED = 1' "$work/Sorvane.ini" || fail "the MPE choice was not kept in the settings file"
echo "smoke: act 1 passed (start menu, play mode, one note, MPE on from its dialog, a slide while a note rings on another member channel, quit)"

# ---- Act 2: build a keyboard, set its program in the dialog, play it.

# Waits until the process has ended; fails after 10 s. Sets code to its exit code.
wait_exit() {
    n=0
    while kill -0 "$app_pid" 2>/dev/null; do
        n=$((n + 1)); [ $n -gt 100 ] && fail "the program did not end after the quit question"
        sleep 0.1
    done
    wait "$app_pid"
    code=$?
    app_pid=""
}

# The same monitor listens on; act 2 reads only what it prints from here on.
act1_lines=$(wc -l <"$work/dump.log")
cat > "$work/Sorvane.ini" <<'INI'
[WUPINFO]
INST = 1
SRC = 2
OPTION = 0
DEV = midi-monitor:input
FILE = 
INI
sleep 0.5
"$work/sorvane" >"$work/app.log" 2>&1 &
app_pid=$!

menu=$(wait_window "メインメニュー") || fail "act 2: the start menu did not open"
sleep 0.3
click_control "$menu" 69 160 50 14 # "鍵盤作成"
sleep 1.5
kill -0 "$app_pid" 2>/dev/null || fail "act 2: the program ended after the start menu"

# A keyboard from (200, 200) to (600, 500).
xdotool mousemove 200 200 mousedown 1 mousemove 400 350 mousemove 600 500 mouseup 1
sleep 0.5
# Its menu's first item, "設定".
xdotool mousemove 400 350 click 3
sleep 0.7
xdotool key Down Return
settings=$(wait_window "鍵盤設定") || fail "act 2: the settings dialog did not open"
sleep 0.3
click_control "$settings" 135 7 32 12 # the program field
xdotool key ctrl+a
xdotool type 5
sleep 0.2
click_control "$settings" 7 39 47 14 # "OK"
sleep 0.8
xdotool search --onlyvisible --name "鍵盤設定" >/dev/null 2>&1 && fail "act 2: OK did not close the dialog"

# The main menu on the background: its enabled items are 音源設定, MPE設定, 設定保存, 設定読出し,
# then 演奏モードへ (録音開始 and 上書き保存 are grey and skipped by the keys).
xdotool mousemove 900 100 click 3
sleep 0.7
xdotool key Down Down Down Down Down Return
sleep 1.5
kill -0 "$app_pid" 2>/dev/null || fail "act 2: the program ended on the way to play mode"
# The first press after a menu only opens the play input again; the second plays.
xdotool mousemove 400 350 click 1
sleep 0.3
xdotool click 1
sleep 0.5
main=$(wait_window "^Sorvane$") || fail "act 2: the main window is not shown"
xdotool windowfocus "$main" 2>/dev/null
xdotool key Escape
sleep 0.8
# The layout is new and unsaved: the loss question, with No preselected; Yes is left of it.
xdotool key shift+Tab space
wait_exit
[ "$code" -eq 0 ] || fail "act 2: the program exited with $code"
sleep 0.3
tail -n +$((act1_lines + 1)) "$work/dump.log" >"$work/dump2.log"
grep -Eq ' c0 05' "$work/dump2.log" ||
    fail "act 2: the program change to 5 did not reach the MIDI monitor"
grep -Eq 'note on .*velocity +[1-9]' "$work/dump2.log" ||
    fail "act 2: no note-on reached the MIDI monitor"

# Act 3: --lang=en shows the start menu in English; its "Quit" ends the program with 0.
"$work/sorvane" --lang=en >"$work/app.log" 2>&1 &
app_pid=$!
menu=$(wait_window "^Start Menu$") || fail "act 3: no English start menu"
xdotool search --onlyvisible --name "メインメニュー" >/dev/null 2>&1 &&
    fail "act 3: a Japanese start menu is shown"
sleep 0.3
click_control "$menu" 130 160 50 14 # "Quit"
wait_exit
[ "$code" -eq 0 ] || fail "act 3: the program exited with $code"
echo "smoke: passed (start menu, play mode, one note, quit; a keyboard built, set and played;"
echo "       the start menu in English)"
exit 0
