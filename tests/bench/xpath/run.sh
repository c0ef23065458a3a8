#!/usr/bin/env bash
# Measures what a user of Sorvane waits for, through a real X server and a real JACK server:
#   1. latency from an X button press (XTest) to the note-on at a libjack receiver, next to the
#      floor of the same run (xpath_forwarder: X raw events straight to JACK MIDI), at 1920 x 1080
#      and 3840 x 2160, for presses 100 ms apart and for presses 2 ms after a release;
#   2. CPU per event at 3840 x 2160 (utime + stime from /proc of the program and of the X server)
#      for a held move into a new cell, a release, a move without a button, a held move over the
#      background between keyboards;
#   3. a stroke at 1000 moves a second across cells at 3840 x 2160: cells crossed vs notes played;
#   4. resident memory in the start menu and in play mode at both sizes, idle CPU over 30 s in
#      the start menu and in play mode;
#   5. press to frame at 3840 x 2160 against a 256-frame period, presses 100 ms apart: from the X
#      press to the frame the receiver plays the note at (its cycle's time plus the note's
#      offset), mean, standard deviation and p99, for the floor forwarder and for the program in
#      each timing of JACK ports, soonest and steady, in the same run.
#
# Usage: tests/bench/xpath/run.sh PROGRAM [TOOLS-FOLDER]
#   PROGRAM       the built sorvane executable (a copy of it runs in a folder of its own)
#   TOOLS-FOLDER  where xpath_driver and xpath_forwarder are; default: the release tree's
#                 tests/bench/xpath beside PROGRAM
# It builds nothing. Build the program and the tools first with the release preset:
#   cmake --preset release && cmake --build build/release -j4
#   tests/bench/xpath/run.sh build/release/sorvane
# Environment: XPATH_PRESSES (presses per latency case, default 100), XPATH_IDLE (seconds of
# each idle measurement, default 30), XPATH_KEEP=1 keeps the work folder with the logs,
# XPATH_ONLY=timing runs part 5 alone (a minute).
# Needs Xvfb, jackd (dummy backend) and jack_wait. Takes about 4 minutes. Never run it as a timed
# test: the figures depend on the machine and on what else runs on it.
#
# The program's sample 1 (a full-screen keyboard whose held moves change the note) is played for
# everything but the held move over the background, which uses sample 8 (three keyboards with
# background between them). Latency runs against a JACK server with a 16-frame period (0.33 ms
# at 48 kHz), so an arrival is timed to a third of a millisecond; CPU and idle figures run
# against a 256-frame period, the period of the project's test server. Part 1 plays the program
# with --timing=soonest, every note at the first frame of a period as the floor forwards it, so
# the two compare like for like; part 5 measures what each timing costs. The server runs
# synchronously (-S): without a real-time scheduler the dummy driver is often late at 16 frames,
# and an asynchronous server then skips the cycle and drops the MIDI events of every client in
# it, which reads as notes the program never played.
set -u

program=${1:?usage: run.sh PROGRAM [TOOLS-FOLDER]}
tools=${2:-$(dirname "$program")/tests/bench/xpath}
presses=${XPATH_PRESSES:-100}
idle=${XPATH_IDLE:-30}
for tool in Xvfb jackd jack_wait; do
    command -v "$tool" >/dev/null 2>&1 || { echo "xpath: $tool is missing"; exit 1; }
done
for tool in "$tools/xpath_driver" "$tools/xpath_forwarder"; do
    [ -x "$tool" ] || { echo "xpath: $tool is missing; build with the release preset"; exit 1; }
done
[ -x "$program" ] || { echo "xpath: $program is no executable"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-xpath-XXXXXX")
results="$work/results.txt"
: >"$results"
# One server name of this tool's own: JACK frees a dead server's registry entry only for a new
# server of the same name, so a fixed name never fills the registry. One run at a time.
export JACK_DEFAULT_SERVER=sorvane-xpath
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
lock="${TMPDIR:-/tmp}/sorvane-xpath.lock"
exec 9>"$lock"
flock -n 9 || { echo "xpath: another run holds $lock"; exit 1; }

xvfb_pid=""
jack_pid=""
floor_pid=""
cleanup() {
    for pid in $floor_pid $jack_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in $floor_pid $jack_pid $xvfb_pid; do
        for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    if [ "${XPATH_KEEP:-0}" = 1 ]; then echo "xpath: logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "xpath: FAILED: $*"
    for log in "$work"/*.log "$work"/app/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
    done
    exit 1
}

mkdir -p "$work/app"
cp "$program" "$work/app/sorvane" || fail "cannot copy $program"

stop_pid() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

start_xvfb() { # WIDTHxHEIGHT
    stop_pid "$xvfb_pid"
    xvfb_pid=""
    display=95
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    # 96 dpi: the toolkit then scales nothing and the program covers the screen pixel for pixel.
    Xvfb ":$display" -screen 0 "${1}x24" -dpi 96 -nolisten tcp >"$work/xvfb-$1.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && kill -0 "$xvfb_pid" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "Xvfb did not start at $1"
}

start_jack() { # PERIOD-FRAMES
    stop_pid "$floor_pid"
    floor_pid=""
    stop_pid "$jack_pid"
    jack_pid=""
    jackd -n "$JACK_DEFAULT_SERVER" -r -S -d dummy -r 48000 -p "$1" </dev/null \
        >"$work/jack-$1.log" 2>&1 &
    jack_pid=$!
    jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 5 >/dev/null 2>&1 ||
        fail "the JACK dummy server did not start (period $1)"
}

start_floor() {
    "$tools/xpath_forwarder" xpath-floor >"$work/floor.log" 2>&1 &
    floor_pid=$!
    for _ in $(seq 50); do
        grep -q '^ready' "$work/floor.log" 2>/dev/null && return 0
        kill -0 "$floor_pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "the floor forwarder did not start"
}

session() { # LABEL INST CASE...
    local label=$1 inst=$2
    shift 2
    echo "xpath: $(date +%T) $label: $*" >&2
    "$tools/xpath_driver" --program "$work/app/sorvane" --inst "$inst" --label "$label" \
        --xserver-pid "$xvfb_pid" "$@" >>"$results" 2>>"$work/driver.log" ||
        fail "the session $label did not complete"
}

only=${XPATH_ONLY:-}
if [ -z "$only" ]; then
    # 1. Latency and memory at both sizes, and the stroke at 4K, against a short JACK period.
    for size in 1920x1080 3840x2160; do
        start_xvfb "$size"
        start_jack 16
        start_floor
        extra=""
        [ "$size" = 3840x2160 ] && extra="stroke=600:5 stroke=600:1"
        # shellcheck disable=SC2086
        session "$size" 2 --app-arg --timing=soonest rss-menu play rss-play \
            "latency-gap=$presses" "latency-release=$presses" $extra
    done
    # 2. and 4. CPU per event and idle CPU at 4K, against the test server's period.
    stop_pid "$floor_pid"
    floor_pid=""
    start_jack 256
    session 3840x2160-cpu 2 "idle-menu=$idle" play "idle-play=$idle" cpu-cell=80 \
        cpu-release=60 cpu-hover=200
    session 3840x2160-back 9 play cpu-background=80
elif [ "$only" != timing ]; then
    echo "xpath: XPATH_ONLY may only be timing"
    exit 1
fi
# 5. Press to frame at 4K against the test server's period: the floor beside the program in each
# timing, one session each, each on a server of its own. A synchronous server waits seconds for a
# client that went in the middle of a cycle (the program's at its exit), and after that overrun
# its frame clock no longer follows the system clock: the frames of a later session would be
# mapped to the wrong times.
start_xvfb 3840x2160
for timing in soonest steady; do
    start_jack 256
    start_floor
    session "3840x2160-$timing" 2 --app-arg "--timing=$timing" play "latency-gap=$presses"
done

# The table.
awk '
function v(key,   i, kv) {
    for (i = 4; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) return kv[2] }
    return "?"
}
$1 == "result" && $3 == "setup" { period[$2] = v("jack_period"); rate[$2] = v("jack_rate") }
$1 == "result" && $3 ~ /^latency/ && $3 !~ /-frame$/ && $2 !~ /-(soonest|steady)$/ {
    lat[++nl] = sprintf("%-10s %-26s %4s %7s %7s  %7s %7s  %7s %7s  %s/%s", substr($2, 1, 9),
        ($3 == "latency-gap" ? "presses 100 ms apart" : "press 2 ms after release"), v("n"),
        v("diff_mean"), v("diff_p99"), v("app_mean"), v("app_p99"), v("floor_mean"),
        v("floor_p99"), v("missing_app"), v("missing_floor"))
    lp = period[$2]; lr = rate[$2]
}
$1 == "result" && $3 == "latency-gap-frame" && $2 ~ /-(soonest|steady)$/ {
    timing = substr($2, index($2, "-") + 1)
    fr[++nf] = sprintf("%-28s %4s %7s %7s %7s %7s %7s %5s  %7s %7s %7s",
        "forwarder (" timing " session)", v("n_floor"), v("floor_mean"), v("floor_sd"),
        v("floor_p99"), v("floor_min"), v("floor_max"), v("floor_late"), v("floor_ontime_mean"),
        v("floor_ontime_sd"), v("floor_ontime_p99"))
    fr[++nf] = sprintf("%-28s %4s %7s %7s %7s %7s %7s %5s  %7s %7s %7s", "Sorvane " timing,
        v("n_app"), v("app_mean"), v("app_sd"), v("app_p99"), v("app_min"), v("app_max"),
        v("app_late"), v("app_ontime_mean"), v("app_ontime_sd"), v("app_ontime_p99"))
    fp = period[$2]; frate = rate[$2]
}
$1 == "result" && $3 ~ /^cpu/ {
    if ($3 == "cpu-cell") name = "held move into a new cell"
    else if ($3 == "cpu-release") name = "release"
    else if ($3 == "cpu-hover") name = "move without a button"
    else name = "held move over background"
    cpu[++nc] = sprintf("%-27s %4s %8s %8s %8s %8s %8s %9s %9s", name, v("n"), v("app_ms"),
        v("app_net_ms"), v("app_ui_net_ms"), v("x_ms"), v("x_net_ms"), v("app_stat_ms"),
        v("x_stat_ms"))
}
$1 == "result" && $3 == "stroke" {
    stroke[++ns] = sprintf("   %s moves 1 ms apart (sent in %s ms), a new cell every %s moves: %s cells crossed, %s played their note (%s note-ons)",
        v("moves"), v("sent_ms"), v("moves_per_cell"), v("crossed"), v("played"),
        v("notes_received"))
}
$1 == "result" && $3 ~ /^rss/ {
    mem[++nm] = sprintf("%-10s %-11s %8s %8s", substr($2, 1, 9),
        ($3 == "rss-menu" ? "start menu" : "play mode"), v("rss_mb"), v("hwm_mb"))
}
$1 == "result" && $3 ~ /^idle/ {
    idl[++ni] = sprintf("%-11s %6s %10s %10s %10s", ($3 == "idle-menu" ? "start menu" : "play mode"),
        v("seconds"), v("app_ms_per_s"), v("app_ui_ms_per_s"), v("x_ms_per_s"))
}
END {
    if (nl > 0) {
    printf "\n1. X path latency in ms, press sent (XTest) to note-on at the JACK receiver\n"
    printf "   JACK dummy server, synchronous, %s frames at %s Hz; floor = xpath_forwarder in the same run\n", lp, lr
    printf "   Sorvane-floor: per press, the program'"'"'s arrival less the floor'"'"'s\n"
    printf "%-10s %-26s %4s %15s  %15s  %15s  %s\n", "screen", "case", "n", "Sorvane-floor",
        "Sorvane", "floor", "missing"
    printf "%-10s %-26s %4s %7s %7s  %7s %7s  %7s %7s  %s\n", "", "", "", "mean", "p99", "mean",
        "p99", "mean", "p99", "app/floor"
    for (i = 1; i <= nl; i++) print lat[i]
    printf "\n2. CPU per event at 3840x2160 in ms: run time of all threads from /proc/PID/task/*/schedstat;\n"
    printf "   net = less the idle rate measured just before; stat = utime+stime of /proc/PID/stat\n"
    printf "%-27s %4s %8s %8s %8s %8s %8s %9s %9s\n", "event", "n", "Sorvane", "net", "UI net",
        "X", "X net", "Sorv stat", "X stat"
    for (i = 1; i <= nc; i++) print cpu[i]
    printf "\n3. Strokes at 3840x2160 with the button held\n"
    for (i = 1; i <= ns; i++) print stroke[i]
    printf "\n4. Resident memory in MB (VmRSS, VmHWM)\n"
    printf "%-10s %-11s %8s %8s\n", "screen", "state", "VmRSS", "VmHWM"
    for (i = 1; i <= nm; i++) print mem[i]
    printf "\n   Idle CPU at 3840x2160 in ms per second (JACK period 256 frames)\n"
    printf "%-11s %6s %10s %10s %10s\n", "state", "s", "Sorvane", "UI thread", "X server"
    for (i = 1; i <= ni; i++) print idl[i]
    }
    printf "\n5. Press to frame at 3840x2160 in ms, presses 100 ms apart: press sent (XTest) to the\n"
    printf "   frame the JACK receiver plays the note at (its cycle'"'"'s time plus the note'"'"'s offset)\n"
    printf "   JACK dummy server, synchronous, %s frames at %s Hz (one period: %.3f ms)\n", fp, frate,
        (frate > 0 ? 1000.0 * fp / frate : 0)
    printf "   late: presses delivered by a cycle that ran over 1 ms behind the server'"'"'s clock (a loaded\n"
    printf "   machine), whose press to frame reads short or long; on time: the other presses alone\n"
    printf "%-34s%-54s%s\n", "", "all presses", "on time"
    printf "%-28s %4s %7s %7s %7s %7s %7s %5s  %7s %7s %7s\n", "path", "n", "mean", "sd", "p99",
        "min", "max", "late", "mean", "sd", "p99"
    for (i = 1; i <= nf; i++) print fr[i]
}' "$results"
grep -q "latency" "$results" || fail "no results"
exit 0
