#!/usr/bin/env bash
# Quitting: the milliseconds from the answer はい to the quit question until the process has
# exited, for the real program in play mode (built-in sample 1), playing to a JACK receiver and to
# its built-in synthesizer, and for the floor of the same run, a Qt program that asks the same
# question and only ends its
# event loop. Also says whether the program's silencing (All Notes Off and All Sound Off on all 16
# channels) reached the receiver before the program was gone. Runs under a bare Xvfb screen with
# a JACK dummy server of 256-frame periods, the program's test server; a copy of the program runs
# in a folder of its own.
#
# Usage: tests/bench/quit/quit_time.sh PROGRAM [RUNS]
#   PROGRAM  the built sorvane executable; quit_driver and quit_floor are taken from
#            tests/bench/quit beside it (the release tree builds them)
#   cmake --preset release && cmake --build --preset release
#   tests/bench/quit/quit_time.sh build/release/sorvane 10
# Environment: QUIT_PERIOD (the server's period in frames, default 256), QUIT_SYNC=1 runs the
# server synchronously (-S), QUIT_STOP=1 stops the server (SIGSTOP) just before each answer and
# lets it go on after the exit, or after 10 s: a server that does not answer. Needs Xvfb, jackd and jack_wait. Never run it as a timed test: the figures depend on the
# machine and on what else runs on it.
set -u
program=${1:?usage: quit_time.sh PROGRAM [RUNS]}
runs=${2:-10}
period=${QUIT_PERIOD:-256}
tools=$(dirname "$program")/tests/bench/quit
for tool in Xvfb jackd jack_wait; do
    command -v "$tool" >/dev/null 2>&1 || { echo "quit: $tool is missing"; exit 1; }
done
for tool in "$tools/quit_driver" "$tools/quit_floor"; do
    [ -x "$tool" ] || { echo "quit: $tool is missing; build with the release preset"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-quit-XXXXXX")
# A server name of this tool's own (JACK frees a dead server's registry entry only for a new
# server of the same name), one run at a time.
export JACK_DEFAULT_SERVER=sorvane-quit
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LC_ALL=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
exec 9>"${TMPDIR:-/tmp}/sorvane-quit.lock"
flock -n 9 || { echo "quit: another run holds the lock"; exit 1; }
xvfb_pid=""
jack_pid=""
cleanup() {
    for pid in $jack_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display=95
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1080x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
# shellcheck disable=SC2086
jackd -n "$JACK_DEFAULT_SERVER" -r ${QUIT_SYNC:+-S} -d dummy -r 48000 -p "$period" </dev/null \
    >"$work/jack.log" 2>&1 &
jack_pid=$!
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 5 >/dev/null 2>&1 || { echo "quit: no JACK server"; exit 1; }

stop=""
[ -n "${QUIT_STOP:-}" ] && stop="--stop $jack_pid"
mkdir -p "$work/app"
cp "$program" "$work/app/sorvane" || exit 1
: >"$work/results"
for run in $(seq "$runs"); do
    rm -f "$work/app/Sorvane.ini"
    # shellcheck disable=SC2086
    "$tools/quit_driver" --program "$work/app/sorvane" --label jack $stop >>"$work/results" \
        2>>"$work/driver.log" || echo "quit: run $run of the program on JACK failed"
    rm -f "$work/app/Sorvane.ini"
    # shellcheck disable=SC2086
    "$tools/quit_driver" --program "$work/app/sorvane" --synth --label synth $stop \
        >>"$work/results" 2>>"$work/driver.log" || echo "quit: run $run of the program failed"
    "$tools/quit_driver" --program "$tools/quit_floor" --floor --label floor \
        >>"$work/results" 2>>"$work/driver.log" || echo "quit: run $run of the floor failed"
done
awk '
$1 == "result" {
    split($3, kv, "="); t[$2, ++n[$2]] = kv[2] + 0
    split($4, sv, "="); if ($2 != "floor") { runs++; silenced += sv[2] }
}
function show(name,   i, j, k, v, m) {
    m = n[name]; if (m == 0) { printf "%-8s no runs\n", name; return }
    for (i = 1; i <= m; i++) v[i] = t[name, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { k = v[i]; v[i] = v[j]; v[j] = k }
    printf "%-8s %3d runs   min %7.1f   median %7.1f   max %7.1f ms\n", name, m, v[1],
        (m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2), v[m]
}
END {
    printf "Quit: from the answer はい to the exit of the process (Xvfb 1920x1080, JACK %s frames%s)\n", period, sync
    show("jack"); show("synth"); show("floor")
    print "  jack: playing to a JACK MIDI input; synth: playing to the built-in synthesizer"
    if (stopped) print "  the JACK server was stopped at the answer: nothing can reach it"
    else printf "silencing of all 16 channels reached the device before the exit: %d of %d runs\n", silenced, runs
}' period="$period" sync="${QUIT_SYNC:+, synchronous}${QUIT_STOP:+, stopped at the answer}" \
    stopped="${QUIT_STOP:+1}" "$work/results"
if [ -s "$work/driver.log" ] && grep -q "quit:" "$work/driver.log"; then
    echo "--- driver messages"
    grep "quit:" "$work/driver.log" | sort | uniq -c
fi
