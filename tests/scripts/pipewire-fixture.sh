#!/bin/sh
# Starts or stops a headless PipeWire for the integration tests: pipewire with a null sink and
# WirePlumber, without D-Bus (WirePlumber's flatpak portal and its ALSA, V4L2, libcamera and
# Bluetooth monitors are switched off), in a private XDG_RUNTIME_DIR, so that nothing of a
# desktop's own PipeWire is touched.
#   pipewire-fixture.sh start STATE_DIR NAME   starts both, waits until the null sink is there
#   pipewire-fixture.sh stop STATE_DIR         stops what start started
# NAME is PipeWire's socket in STATE_DIR/run, which a client reaches with
# XDG_RUNTIME_DIR=STATE_DIR/run and PIPEWIRE_REMOTE=NAME (or the JACK server name NAME).
set -u
action="${1:-}"
state="${2:-/tmp/sorvane-pipewire}"
name="${3:-sorvane-pipewire}"

running() {
    kill -0 "$1" 2>/dev/null || return 1
    case "$(ps -o stat= -p "$1" 2>/dev/null)" in Z* | "") return 1 ;; esac
    return 0
}

stop_one() {
    [ -f "$state/$1.pid" ] || return 0
    pid="$(cat "$state/$1.pid")"
    rm -f "$state/$1.pid"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    i=0
    while running "$pid" && [ "$i" -lt 30 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    running "$pid" && kill -9 "$pid" 2>/dev/null
    return 0
}

write_config() {
    mkdir -p "$state/run" "$state/config/wireplumber/main.lua.d" \
        "$state/config/wireplumber/bluetooth.lua.d"
    chmod 700 "$state/run"
    # The modules a JACK client needs (client nodes, links, metadata, the adapter of the null
    # sink) and the drivers that run a graph without a sound card; no portal, which asks D-Bus.
    cat >"$state/pipewire.conf" <<'CONF'
context.properties = {
    link.max-buffers = 16
    core.daemon = true
    default.clock.rate = 48000
    default.clock.quantum = 256
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Freewheel-Driver
            priority.driver = 19000
            node.group      = pipewire.freewheel
            node.freewheel  = true
        }
    }
    { factory = adapter
        args = {
            factory.name    = support.null-audio-sink
            node.name       = sorvane-null-sink
            media.class     = Audio/Sink
            audio.position  = [ FL FR ]
        }
    }
]
CONF
    cat >"$state/config/wireplumber/main.lua.d/51-sorvane-headless.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
LUA
    cat >"$state/config/wireplumber/bluetooth.lua.d/51-sorvane-headless.lua" <<'LUA'
bluez_monitor.enabled = false
LUA
}

start() {
    for tool in pipewire wireplumber pw-cli; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "pipewire-fixture: $tool missing; scripts/setup.sh installs pipewire and wireplumber" >&2
            exit 1
        fi
    done
    stop_one wireplumber
    stop_one pipewire
    write_config
    # No session bus and no system bus: what needs D-Bus is switched off above.
    export XDG_RUNTIME_DIR="$state/run" XDG_CONFIG_HOME="$state/config" PIPEWIRE_CORE="$name" \
        PIPEWIRE_REMOTE="$name" DBUS_SESSION_BUS_ADDRESS=disabled: \
        DBUS_SYSTEM_BUS_ADDRESS=disabled:
    unset DISPLAY WAYLAND_DISPLAY
    pipewire -c "$state/pipewire.conf" </dev/null >"$state/pipewire.log" 2>&1 &
    echo $! >"$state/pipewire.pid"
    i=0
    until [ -S "$state/run/$name" ] || [ "$i" -gt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    wireplumber </dev/null >"$state/wireplumber.log" 2>&1 &
    echo $! >"$state/wireplumber.pid"
    i=0
    until pw-cli ls Node 2>/dev/null | grep -q sorvane-null-sink || [ "$i" -gt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if ! running "$(cat "$state/pipewire.pid")" || ! running "$(cat "$state/wireplumber.pid")" ||
        ! pw-cli ls Node 2>/dev/null | grep -q sorvane-null-sink; then
        echo "pipewire-fixture: the headless PipeWire did not start; its output:" >&2
        cat "$state/pipewire.log" "$state/wireplumber.log" >&2
        stop_one wireplumber
        stop_one pipewire
        exit 1
    fi
    echo "pipewire-fixture: PipeWire '$name' running in $state/run"
}

case "$action" in
start) start ;;
stop)
    stop_one wireplumber
    stop_one pipewire
    echo "pipewire-fixture: PipeWire stopped"
    ;;
*)
    echo "usage: $0 start STATE_DIR NAME | stop STATE_DIR" >&2
    exit 2
    ;;
esac
