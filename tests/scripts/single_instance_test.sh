#!/usr/bin/env bash
# One instance per user and display, on two real processes of the program under the offscreen
# platform: a second start given a layout file hands it to the running instance and ends with 0
# (the running one names the absolute path in its --verbose trace); a second start without a
# file asks the running one to come to the front and stays on its "already running" message
# (which nobody answers here) instead of starting; a socket left by an instance that was killed
# does not keep the next one from starting and taking files.
set -u
program="$1"
work="$(mktemp -d)"
first=""
cleanup() {
    for pid in $first ${second:-}; do
        kill -9 "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
passed=0

# A copy in a bin folder: never a portable copy, so the settings stay in the work folder.
mkdir -p "$work/bin" "$work/config" "$work/files"
mkdir -m 0700 "$work/run"
cp "$program" "$work/bin/sorvane"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
socket="$work/run/sorvane-none.socket"

fail() {
    echo "FAIL [$1]: $2"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
    done
    failures=$((failures + 1))
}

# Starts the first instance and waits for its socket (up to 20 s on a loaded machine).
start_first() {
    "$work/bin/sorvane" --verbose >"$work/$1.log" 2>&1 &
    first=$!
    local n=0
    # A socket made after this start (a killed instance's older one does not count).
    until [ -S "$socket" ] && [ -n "$(find "$socket" -newer "$work/$1.started")" ]; do
        kill -0 "$first" 2>/dev/null || return 1
        n=$((n + 1)); [ $n -gt 200 ] && return 1
        sleep 0.1
    done
}

# Waits up to 5 s for a line in a log.
wait_line() {
    local n=0
    until grep -qF -- "$2" "$1"; do
        n=$((n + 1)); [ $n -gt 50 ] && return 1
        sleep 0.1
    done
}

touch "$work/first.started"
sleep 0.01
start_first first || { fail "first start" "the first instance opened no socket"; exit 1; }

# A relative path, as a file manager or a shell in another folder hands it: made absolute.
(cd "$work/files" && timeout 20 "$work/bin/sorvane" "a layout.plt" >"$work/second.log" 2>&1)
code=$?
if [ "$code" -ne 0 ]; then
    fail "a second start with a file" "exit code $code, not 0"
elif ! wait_line "$work/first.log" "a second start hands over $work/files/a layout.plt"; then
    fail "a second start with a file" "the running instance did not name the file it took"
elif ! kill -0 "$first" 2>/dev/null; then
    fail "a second start with a file" "the running instance ended"
else
    passed=$((passed + 1))
fi

# Without a file: the running one comes to the front; this start shows its message and waits.
"$work/bin/sorvane" >"$work/nofile.log" 2>&1 &
second=$!
if ! wait_line "$work/first.log" "a second start asks this one to come to the front"; then
    fail "a second start without a file" "the running instance was not asked to come to the front"
elif ! kill -0 "$second" 2>/dev/null; then
    wait "$second"
    fail "a second start without a file" "it ended with $? instead of showing its message"
else
    passed=$((passed + 1))
fi
kill -9 "$second" 2>/dev/null
wait "$second" 2>/dev/null
second=""

# A crash leaves the socket behind: the next start removes it, listens anew and takes files.
kill -9 "$first"
wait "$first" 2>/dev/null
first=""
if [ ! -S "$socket" ]; then
    fail "a stale socket" "the killed instance left no socket to test with"
else
    touch "$work/again.started"
    sleep 0.01
    if ! start_first again; then
        fail "a stale socket" "the next start opened no socket of its own"
    else
        timeout 20 "$work/bin/sorvane" "$work/files/b.plt" >"$work/third.log" 2>&1
        code=$?
        if [ "$code" -ne 0 ]; then
            fail "a stale socket" "a start after it: exit code $code, not 0"
        elif ! wait_line "$work/again.log" "a second start hands over $work/files/b.plt"; then
            fail "a stale socket" "the new instance did not take the file"
        else
            passed=$((passed + 1))
        fi
    fi
fi

# Ends as a termination request asks (0), and takes its socket with it.
if [ -n "$first" ]; then
    kill -TERM "$first"
    wait "$first"
    code=$?
    first=""
    if [ "$code" -ne 0 ]; then
        fail "the end" "exit code $code after SIGTERM"
    elif [ -e "$socket" ]; then
        fail "the end" "the socket stayed after the end"
    else
        passed=$((passed + 1))
    fi
fi

echo "single instance: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
