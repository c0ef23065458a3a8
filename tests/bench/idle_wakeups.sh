#!/bin/sh
# Idle wake-ups of the program, run by hand: Sorvane on a bare Xvfb screen with a JACK dummy
# server (48 kHz, 256 frames a period: 187.5 periods a second) and a JACK MIDI monitor as its
# device. Reports, over SECONDS each:
#   - the wake-ups per second of the whole program, idle in the start menu and idle in play
#     mode, and of each of its threads woken more than once a second: voluntary context switches
#     (a thread that sleeps and is woken again) from /proc/<pid>/task/*/status; the switches
#     forced on a thread by a busy machine are left out, as they vary with the load;
#   - the same for the busiest thread of the monitor, a plain JACK client: its process thread,
#     woken every period, the floor of any JACK client (the monitor's other thread polls for
#     output of its own and is left out);
#   - the program's JACK clients in each state;
#   - the copies of one played note-on that reach the device and a second monitor connected to
#     the virtual port "Sorvane".
#
# Usage: idle_wakeups.sh PATH-TO-sorvane [SECONDS]   (SECONDS defaults to 10)
# Needs: Xvfb, xdotool, jackd, jack_wait, jack_lsp, jack_connect, jack_midi_dump.
set -u

program=${1:?usage: idle_wakeups.sh PATH-TO-sorvane [SECONDS]}
seconds=${2:-10}
for tool in Xvfb xdotool jackd jack_wait jack_lsp jack_connect jack_midi_dump; do
    command -v "$tool" >/dev/null 2>&1 || { echo "idle_wakeups: $tool is missing"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-idle-XXXXXX")
fixture="$(dirname "$0")/../../scripts/jack-fixture.sh"
pids=""
jack_started=""
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    [ -n "$jack_started" ] && sh "$fixture" stop "$work/jack" >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "idle_wakeups: FAILED: $*"
    for log in app jack device mirror xvfb; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; tail -n 20 "$work/$log.log"; }
    done
    exit 1
}

# Voluntary context switches of each thread of process $1 so far, a line "tid count name" each.
thread_switches() {
    for task in /proc/"$1"/task/*; do
        name=$(tr ' ' '_' <"$task/comm" 2>/dev/null)
        count=$(awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }' \
            "$task/status" 2>/dev/null)
        echo "${task##*/} ${count:-0} ${name:-?}"
    done
}

# Per thread of process $1, the voluntary context switches per second over the next $seconds seconds, into
# $work/threads: a line "rate name tid" each, busiest first.
thread_rates() {
    thread_switches "$1" >"$work/threads.before"
    sleep "$seconds"
    thread_switches "$1" >"$work/threads.after"
    awk -v s="$seconds" 'NR == FNR { b[$1] = $2; next }
        ($1 in b) { printf "%.1f %s %s\n", ($2 - b[$1]) / s, $3, $1 }' \
        "$work/threads.before" "$work/threads.after" | sort -rn >"$work/threads"
}

# The threads of $work/threads woken more than once a second, on one line.
busy_threads() {
    awk '$1 > 1 { printf "%s%s[%s] %s/s", sep, $2, $3, $1; sep = ", " }' "$work/threads"
}

# The program's JACK clients ("Sorvane", "Sorvane-01", ...) that have ports; a client without
# ports has no process callback and is not woken by the server.
clients() {
    jack_lsp 2>/dev/null | sed -n 's/^\(Sorvane[-0-9]*\):.*/\1/p' | sort -u | wc -l
}

# Played note-ons (velocity above 0) the monitor wrote to log $1.
note_ons() {
    grep -Ec 'note on .*velocity +[1-9]' "$1"
}

cp "$program" "$work/sorvane" || fail "cannot copy $program"
cat >"$work/Sorvane.ini" <<'INI'
[WUPINFO]
INST = 9
SRC = 1
OPTION = 0
DEV = midi-monitor:input
FILE = 
INI

JACK_DEFAULT_SERVER="sorvane-idle-$(id -u)"
export JACK_DEFAULT_SERVER
export LC_ALL=C.UTF-8
export JACK_NO_AUDIO_RESERVATION=1
sh "$fixture" start "$work/jack" >/dev/null || fail "the JACK dummy server did not start"
jack_started=1
jack_midi_dump >"$work/device.log" 2>&1 &
device_pid=$!
pids="$pids $device_pid"
sleep 0.3
jack_midi_dump midi-mirror >"$work/mirror.log" 2>&1 &
pids="$pids $!"

display=91
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "Xvfb did not start"; sleep 0.1
done

"$work/sorvane" >"$work/app.log" 2>&1 &
app_pid=$!
pids="$pids $app_pid"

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

menu=$(wait_window "メインメニュー") || fail "the start menu did not open"
sleep 2 # start-up work is over
menu_clients=$(clients)
thread_rates "$app_pid"
menu_rate=$(awk '{ n += $1 } END { printf "%.1f", n }' "$work/threads")
menu_threads=$(busy_threads)
thread_rates "$device_pid"
floor_rate=$(head -n 1 "$work/threads" | cut -d" " -f1)

xdotool windowfocus --sync "$menu" 2>/dev/null || xdotool windowfocus "$menu"
sleep 0.3
xdotool key Return # "演奏開始"
wait_window "^Sorvane$" >/dev/null || fail "the main window is not shown"
sleep 2
play_clients=$(clients)
mirror=$(jack_lsp 2>/dev/null | grep -E '^Sorvane[-0-9]*:Sorvane$' | head -n 1)
[ -n "$mirror" ] || fail "no virtual port Sorvane"
jack_connect "$mirror" midi-mirror:input || fail "cannot connect $mirror"
thread_rates "$app_pid"
play_rate=$(awk '{ n += $1 } END { printf "%.1f", n }' "$work/threads")
play_threads=$(busy_threads)

# The guitar's middle keyboard lies at y 354..414 on a 1024 x 768 screen.
xdotool mousemove 500 384 click 1
i=0
until [ "$(note_ons "$work/device.log")" -gt 0 ] || [ $i -ge 50 ]; do
    i=$((i + 1)); sleep 0.1
done
sleep 1 # a copy sent again would be here by now
device_notes=$(note_ons "$work/device.log")
mirror_notes=$(note_ons "$work/mirror.log")

echo "JACK period: 256 frames at 48 kHz, 187.5 periods a second; ${seconds} s per figure"
echo "start menu: $menu_rate wake-ups/s, $menu_clients JACK client(s) of the program"
echo "  threads: $menu_threads"
echo "play mode:  $play_rate wake-ups/s, $play_clients JACK client(s) of the program"
echo "  threads: $play_threads"
echo "one plain JACK client (the monitor's process thread): $floor_rate wake-ups/s"
echo "one click: $device_notes note-on(s) at the device, $mirror_notes at the virtual port"
