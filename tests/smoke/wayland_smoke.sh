#!/bin/sh
# Smoke run of the program under a Wayland compositor: a headless weston on a private socket, in
# a private runtime folder, and the program on Qt's wayland platform with a prepared settings
# file. Passes when the program
# - is still running after a few seconds and printed no error of the Qt platform plugin,
# - mapped its surfaces: the main window was configured full screen (1024 x 768), the start
#   menu's toplevel got its title and a buffer was attached,
# - ends with exit code 0 soon after SIGTERM; it writes its settings file only from a mode, so
#   here (the start menu) the file must stay as it was.
#
# Usage: wayland_smoke.sh PATH-TO-sorvane
# Needs: weston (headless backend) and Qt's wayland platform plugin (Debian: weston,
# qt6-wayland). Without them the test is skipped (exit 77) on a developer's machine and fails
# under CI=true, where a skip would hide a broken set-up.
set -u

program=${1:?usage: wayland_smoke.sh PATH-TO-sorvane}
skip_code=77

missing() {
    if [ "${CI:-}" = "true" ]; then
        echo "wayland-smoke: FAILED: $1 is missing, and the set-up must install it"
        exit 1
    fi
    echo "wayland-smoke: SKIPPED: $1 is not installed"
    exit $skip_code
}

command -v weston >/dev/null 2>&1 || missing "weston"
plugin=""
for dir in ${QT_PLUGIN_PATH:-} /usr/lib/*/qt6/plugins /usr/lib/qt6/plugins /usr/local/lib/qt6/plugins; do
    for f in "$dir"/platforms/libqwayland-generic.so "$dir"/platforms/libqwayland-egl.so; do
        [ -e "$f" ] && { plugin=$f; break 2; }
    done
done
[ -n "$plugin" ] || missing "the Qt wayland platform plugin (qt6-wayland)"

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-wayland-XXXXXX")
weston_pid=""
app_pid=""
cleanup() {
    for pid in $app_pid $weston_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" HUP INT TERM PIPE

fail() {
    echo "wayland-smoke: FAILED: $*"
    for log in weston app; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; grep -v '^\[' "$work/$log.log" | tail -n 30; }
    done
    exit 1
}

# Wayland wants its runtime folder private to the user.
runtime="$work/run"
mkdir -m 0700 "$runtime" || fail "cannot make $runtime"
export XDG_RUNTIME_DIR="$runtime"
socket="sorvane-smoke-$$"
unset DISPLAY WAYLAND_DISPLAY

weston --backend=headless-backend.so --socket="$socket" --width=1024 --height=768 \
    --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
weston_pid=$!
n=0
until [ -S "$runtime/$socket" ]; do
    kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at start"
    n=$((n + 1)); [ $n -gt 100 ] && fail "weston made no socket in 10 s"
    sleep 0.1
done

# A settings file beside a copy of the program in a folder of its own makes a portable copy,
# which reads and writes it there: run one in the work folder.
cp "$program" "$work/sorvane" || fail "cannot copy $program"
cat > "$work/Sorvane.ini" <<'INI'
[WUPINFO]
INST = 9
SRC = 1
OPTION = 0
DEV = 
FILE = 
INI
cp "$work/Sorvane.ini" "$work/Sorvane.ini.before"

# The protocol trace of the client tells what it asked the compositor to show.
WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client LC_ALL=C.UTF-8 \
    "$work/sorvane" >"$work/app.log" 2>&1 &
app_pid=$!

# Up to 30 s for the start menu's toplevel to be titled and given a buffer (a loaded machine's
# first start of a Qt program can take seconds); then a few seconds alive.
n=0
until grep -q 'set_title("メインメニュー")' "$work/app.log" &&
    grep -Eq 'wl_surface@[0-9]+\.attach\(wl_buffer@[0-9]+' "$work/app.log"; do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its start menu was shown"
    n=$((n + 1)); [ $n -gt 300 ] && fail "no start menu surface after 30 s"
    sleep 0.1
done
grep -Eq 'xdg_toplevel@[0-9]+\.configure\(1024, 768' "$work/app.log" ||
    fail "the main window was not configured to cover the 1024 x 768 output"
sleep 3
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after showing the start menu"
if grep -Eq 'qt\.qpa\.plugin|Could not load the Qt platform plugin|could not connect to display|Failed to create wl_display' \
    "$work/app.log"; then
    fail "the Qt platform plugin reported an error"
fi

kill -TERM "$app_pid"
n=0
while kill -0 "$app_pid" 2>/dev/null; do
    n=$((n + 1)); [ $n -gt 50 ] && fail "the program did not end within 5 s of SIGTERM"
    sleep 0.1
done
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "the program exited with $code after SIGTERM"
cmp -s "$work/Sorvane.ini" "$work/Sorvane.ini.before" ||
    fail "the settings file changed although the program ended from the start menu"
echo "wayland-smoke: passed (start menu shown under weston, SIGTERM ends it with 0)"
exit 0
