#!/usr/bin/env bash
# Runs scripts/setup.sh against stand-ins for dpkg-query, apt-get, sudo and id on PATH, so the
# script's own logic is checked as a fresh machine would run it: as root (no sudo there), as a
# user with sudo, with everything installed, and with an apt-get that fails.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
setup="$here/../../scripts/setup.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

case_failed=0
fail() {
    echo "FAIL [$case_name]: $*"
    case_failed=1
}

# Writes the stand-ins. Every call is appended to $work/calls as one line: the command and its
# arguments. dpkg-query answers "installed" only for the packages named in $work/installed.
make_stubs() {
    local uid="$1" apt_status="$2"
    rm -rf "$work/bin" "$work/calls"
    mkdir -p "$work/bin"
    : >"$work/calls"
    cat >"$work/bin/id" <<STUB
#!/bin/sh
[ "\$1" = "-u" ] && { echo $uid; exit 0; }
exec /usr/bin/id "\$@"
STUB
    cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
pkg=\$(eval echo "\\\${\$#}")
if grep -qx "\$pkg" "$work/installed"; then printf 'install ok installed'; exit 0; fi
echo "dpkg-query: no packages found matching \$pkg" >&2
exit 1
STUB
    cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$* DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}" >>"$work/calls"
exit $apt_status
STUB
    # sudo -E runs the rest with the caller's environment; anything else is a misuse here.
    cat >"$work/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$work/calls"
[ "\$1" = "-E" ] || { echo "sudo: called without -E" >&2; exit 1; }
shift
exec "\$@"
STUB
    chmod +x "$work/bin/"*
}

# All of the script's packages, read from its own list, so the test follows the list.
all_packages() {
    sed -n '/^packages=(/,/^)/p' "$setup" | grep -v '^packages=(\|^)' | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$'
}

run_setup() {
    PATH="$work/bin:/usr/bin:/bin" bash "$setup" >"$work/out" 2>&1
}

# Runs one case: uid, apt-get's exit status, the packages that count as installed, the exit
# status expected of the script, and the exact calls expected (one per line).
check() {
    case_name="$1" uid="$2" apt_status="$3" installed="$4" want_status="$5" want_calls="$6"
    case_failed=0
    make_stubs "$uid" "$apt_status"
    printf '%s\n' $installed >"$work/installed"
    run_setup
    local status=$?
    if [ "$status" -ne "$want_status" ]; then
        fail "exit status $status, expected $want_status; output:"; sed 's/^/    /' "$work/out"
    fi
    if [ "$(cat "$work/calls")" != "$want_calls" ]; then
        fail "calls differ"; echo "  got:"; sed 's/^/    /' "$work/calls"
        echo "  expected:"; printf '%s\n' "$want_calls" | sed 's/^/    /'
    fi
    if grep -q "command not found" "$work/out"; then
        fail "a command was not found:"; sed 's/^/    /' "$work/out"
    fi
    if [ "$case_failed" -eq 0 ]; then passed=$((passed + 1)); else failures=$((failures + 1)); fi
}

everything="$(all_packages | tr '\n' ' ')"
[ -n "$everything" ] || { echo "FAIL: no package list found in $setup"; exit 1; }
# Everything but cmake and xvfb installed: exactly those two are asked for, in list order.
most="$(all_packages | grep -vx 'cmake\|xvfb' | tr '\n' ' ')"
install="install -y -q --no-install-recommends cmake xvfb DEBIAN_FRONTEND=noninteractive"
update="update -q DEBIAN_FRONTEND=noninteractive"

check "root installs the missing packages without sudo" 0 0 "$most" 0 \
    "apt-get $update
apt-get $install"
check "a user installs them through sudo, keeping the environment" 1000 0 "$most" 0 \
    "sudo -E apt-get update -q
apt-get $update
sudo -E apt-get ${install% DEBIAN_FRONTEND=*}
apt-get $install"
check "nothing is run when everything is installed" 0 0 "$everything" 0 ""
check "a failing apt-get fails the set-up" 0 100 "$most" 100 "apt-get $update"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
