#!/bin/sh
# Starts or stops the JACK dummy server the integration tests play to (no sound card needed).
#   jack-fixture.sh start STATE_PREFIX   starts jackd, waits until it answers (at most 5 s)
#   jack-fixture.sh stop STATE_PREFIX    stops the jackd started with the same prefix
# The server is named by JACK_DEFAULT_SERVER, so it never meets a user's own JACK server.
# STATE_PREFIX.pid and STATE_PREFIX.log keep the server's process id and its output.
set -u
# Neither jack_wait nor anything else here may start a default server by accident.
export JACK_NO_START_SERVER=1
action="${1:-}"
prefix="${2:-/tmp/sorvane-jack}"
server="${JACK_DEFAULT_SERVER:-sorvane-test}"
pidfile="$prefix.pid"
logfile="$prefix.log"

# True while process $1 runs (an exited process that nobody has reaped yet does not count).
running() {
    kill -0 "$1" 2>/dev/null || return 1
    state="$(ps -o stat= -p "$1" 2>/dev/null)"
    case "$state" in Z* | "") return 1 ;; esac
    return 0
}

stop_server() {
    [ -f "$pidfile" ] || return 0
    pid="$(cat "$pidfile")"
    rm -f "$pidfile"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    # jackd closes its clients first; give it 5 s before forcing it.
    i=0
    while running "$pid" && [ "$i" -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    running "$pid" && kill -9 "$pid" 2>/dev/null
    return 0
}

# JACK keeps at most eight server names in its shared registry and never reclaims the entry of a
# server that died under another name, so a machine that has run many test servers can refuse
# every new one ("Too many servers already active"). When no JACK server runs at all for this
# user, the registry describes nothing alive and is removed; the next server makes a new one.
reclaim_registry() {
    registry="/dev/shm/jack-shm-registry"
    [ -e "$registry" ] || return 1
    pgrep -u "$(id -u)" -x 'jackd|jackdbus' >/dev/null 2>&1 && return 1
    echo "jack-fixture: no JACK server runs; clearing JACK's stale server registry" >&2
    rm -f "$registry"
    return 0
}

start_server() {
    jackd -n "$server" -r -d dummy -r 48000 -p 256 \
        </dev/null >"$logfile" 2>&1 &
    echo $! >"$pidfile"
    jack_wait -s "$server" -w -t 5 >/dev/null 2>&1
}

case "$action" in
start)
    if ! command -v jackd >/dev/null 2>&1 || ! command -v jack_wait >/dev/null 2>&1; then
        echo "jack-fixture: jackd or jack_wait missing; install the Debian package jackd2" >&2
        exit 1
    fi
    stop_server # a server left by an interrupted run
    mkdir -p "$(dirname "$prefix")"
    # JACK keeps at most eight servers in its registry and frees the entry of a server that died
    # only for a new server of the same name. Tests kill servers on purpose and each build tree
    # names its own, so stale entries pile up from run to run; while no JACK server of this user
    # runs, nothing can be lost by clearing them, and the tests' own extra servers find room.
    reclaim_registry 2>/dev/null
    if ! start_server && grep -q "Too many servers" "$logfile" 2>/dev/null; then
        stop_server
        reclaim_registry && start_server
    fi
    if ! running "$(cat "$pidfile" 2>/dev/null || echo 0)" ||
        ! jack_wait -s "$server" -c >/dev/null 2>&1; then
        echo "jack-fixture: the JACK dummy server '$server' did not start; its output:" >&2
        cat "$logfile" >&2
        stop_server
        exit 1
    fi
    echo "jack-fixture: server '$server' running as process $(cat "$pidfile")"
    ;;
stop)
    stop_server
    echo "jack-fixture: server '$server' stopped"
    ;;
*)
    echo "usage: $0 start|stop STATE_PREFIX" >&2
    exit 2
    ;;
esac
