#!/usr/bin/env bash
# Pen to ear: the time from an X button press (XTest) to the first audible sample of the built-in
# synthesizer's JACK audio output, next to the floor of the same run: xpath_forwarder turning the
# same presses into JACK MIDI for Debian's fluidsynth program (JACK MIDI in, JACK audio out, the
# same soundfont, gain and server), heard by the same JACK audio client (xpath_ear).
#
# Usage: tests/bench/xpath/ear.sh PROGRAM [TOOLS-FOLDER]
#   PROGRAM       the built sorvane executable (a copy of it runs in a folder of its own)
#   TOOLS-FOLDER  where xpath_ear and xpath_forwarder are; default: the release tree's
#                 tests/bench/xpath beside PROGRAM
# Build first with the release preset:
#   cmake --preset release && cmake --build build/release -j4
#   tests/bench/xpath/ear.sh build/release/sorvane
# Environment: EAR_PRESSES (default 100, half a second each), EAR_PERIOD (frames, default 256),
# EAR_SIZE (screen, default 1920x1080), XPATH_KEEP=1 keeps the logs. Needs Xvfb, jackd, jack_wait,
# jack_lsp, jack_connect and fluidsynth (scripts/setup.sh installs them). Never a timed test.
set -u

program=${1:?usage: ear.sh PROGRAM [TOOLS-FOLDER]}
tools=${2:-$(dirname "$program")/tests/bench/xpath}
presses=${EAR_PRESSES:-100}
period=${EAR_PERIOD:-256}
size=${EAR_SIZE:-1920x1080}
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
for tool in Xvfb jackd jack_wait jack_lsp jack_connect fluidsynth; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "ear: $tool is missing (scripts/setup.sh installs it)"
        exit 1
    }
done
for tool in "$tools/xpath_ear" "$tools/xpath_forwarder"; do
    [ -x "$tool" ] || { echo "ear: $tool is missing; build with the release preset"; exit 1; }
done
[ -x "$program" ] || { echo "ear: $program is no executable"; exit 1; }
[ -r "$soundfont" ] || { echo "ear: $soundfont is missing (timgm6mb-soundfont)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-ear-XXXXXX")
# The same server name and lock as run.sh: one X path measurement at a time.
export JACK_DEFAULT_SERVER=sorvane-xpath
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS PULSE_SERVER
lock="${TMPDIR:-/tmp}/sorvane-xpath.lock"
exec 9>"$lock"
# Waits for a run of run.sh to end rather than measuring beside it.
flock -w 900 9 || { echo "ear: another run holds $lock"; exit 1; }

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null
        for _ in $(seq 30); do
            kill -0 "${pids[$i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "${pids[$i]}" 2>/dev/null
    done
    if [ "${XPATH_KEEP:-0}" = 1 ]; then echo "ear: logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
    echo "ear: FAILED: $*"
    for log in "$work"/*.log "$work"/app/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
    done
    exit 1
}

mkdir -p "$work/app"
cp "$program" "$work/app/sorvane" || fail "cannot copy $program"

display=95
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 "${size}x24" -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
disown $! # no job notice when the cleanup kills it
export DISPLAY=":$display"
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

# Synchronous, as run.sh's: a late client delays the cycle instead of losing it.
jackd -n "$JACK_DEFAULT_SERVER" -r -S -d dummy -r 48000 -p "$period" </dev/null \
    >"$work/jack.log" 2>&1 &
pids+=($!)
disown $! # no job notice when the cleanup kills it
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 5 >/dev/null 2>&1 || fail "the JACK server did not start"

"$tools/xpath_forwarder" xpath-floor >"$work/forwarder.log" 2>&1 &
pids+=($!)
disown $! # no job notice when the cleanup kills it
# The floor synthesizer: FluidSynth's own JACK MIDI and audio drivers, the program's gain, the
# shell kept waiting on a pipe that never ends.
tail -f /dev/null | fluidsynth -a jack -m jack -g 2.4 -o audio.jack.id=floor-synth \
    -o midi.jack.id=floor-synth -o audio.jack.autoconnect=0 "$soundfont" \
    >"$work/floor-synth.log" 2>&1 &
pids+=($!)
disown $! # no job notice when the cleanup kills it
floor_midi=""
for _ in $(seq 100); do
    grep -q '^ready' "$work/forwarder.log" 2>/dev/null &&
        floor_midi=$(jack_lsp 2>/dev/null | grep '^floor-synth:' | grep -i midi | head -n 1) &&
        [ -n "$floor_midi" ] && jack_lsp 2>/dev/null | grep -q '^floor-synth:left$' && break
    floor_midi=""
    sleep 0.1
done
[ -n "$floor_midi" ] || fail "the forwarder or the floor synthesizer did not start"
jack_connect xpath-floor:out "$floor_midi" || fail "cannot connect the forwarder to $floor_midi"

echo "ear: $(date +%T) $presses presses at $size, $period frames at 48 kHz" >&2
"$tools/xpath_ear" --program "$work/app/sorvane" --inst 2 --presses "$presses" \
    --floor-port floor-synth:left >"$work/results.txt" 2>"$work/ear.log" ||
    fail "the measurement did not complete"

awk -v period="$period" '
function v(key,   i, kv) {
    for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) return kv[2] }
    return "?"
}
$1 == "result" && $2 == "ear" {
    pms = v("period") * 1000 / v("rate")
    printf "\nPen to ear in ms: X press (XTest) to the first sample above -40 dBFS at a JACK audio client\n"
    printf "   JACK dummy server, synchronous, %s frames at %s Hz (one period = %.2f ms)\n", v("period"), v("rate"), pms
    printf "   floor = xpath_forwarder into Debian fluidsynth (JACK MIDI in, JACK audio out), same run\n"
    printf "%-22s %4s %8s %8s %8s\n", "", "n", "mean", "p99", "sd"
    printf "%-22s %4s %8s %8s %8s\n", "Sorvane synth", v("n"), v("app_mean"), v("app_p99"), v("app_sd")
    printf "%-22s %4s %8s %8s %8s\n", "floor (fluidsynth)", v("n"), v("floor_mean"), v("floor_p99"), v("floor_sd")
    printf "%-22s %4s %8s %8s\n", "Sorvane - floor", v("n"), v("diff_mean"), v("diff_p99")
    printf "   missing: Sorvane %s, floor %s\n", v("missing_app"), v("missing_floor")
}' "$work/results.txt"
grep -q "^result ear" "$work/results.txt" || fail "no results"
exit 0
