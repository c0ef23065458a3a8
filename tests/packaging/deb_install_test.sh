#!/usr/bin/env bash
# deb_install_test.sh [DEB]: installs the Debian package into a fresh minimal Debian 12 root, as
# a user's machine would get it, and checks that the installed program runs. Needs root and the
# network and takes minutes, so it is run by hand, not by CTest:
#   (cd build/release && cpack -G DEB) && sudo bash tests/packaging/deb_install_test.sh
# DEB defaults to the newest build/release/sorvane_*.deb. The root is made with debootstrap
# (package debootstrap) and removed afterwards; KEEP_ROOT=1 keeps it for a look.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deb="${1:-$(ls -t "$here"/../../build/release/sorvane_*.deb 2>/dev/null | head -1)}"
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "FAIL: no package given and none in build/release (run cpack -G DEB there)"
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "FAIL: debootstrap and chroot need root"
    exit 1
fi
root="$(mktemp -d /var/tmp/sorvane-root.XXXXXX)"
cleanup() {
    # A process of the root that is still ending keeps a mount busy for a moment: detach it then,
    # so the root never leaves /dev of the machine mounted inside it, and rm never crosses into it.
    for m in dev/pts dev proc sys; do
        umount "$root/$m" 2>/dev/null || umount -l "$root/$m" 2>/dev/null || true
    done
    [ "${KEEP_ROOT:-0}" = 1 ] && { echo "root kept in $root"; return 0; }
    rm -rf --one-file-system "$root" || echo "could not remove all of $root"
    return 0
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/"
name="$(basename "$deb")"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -q
# apt resolves the package's Depends (the libraries, Qt's platform plugins, the sound font, the
# Japanese font); without its recommends, so the Depends alone must be enough to run.
in_root apt-get install -y -q --no-install-recommends "./tmp/$name"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
for f in /usr/bin/sorvane /usr/share/applications/sorvane.desktop \
    /usr/share/icons/hicolor/256x256/apps/sorvane.png /usr/share/man/man1/sorvane.1.gz; do
    [ -e "$root$f" ] || fail "$f was not installed"
done
# The MIME trigger of shared-mime-info, when that is present, has compiled the layout type.
if [ -f "$root/usr/share/mime/globs2" ]; then
    grep -q 'application/x-sorvane-layout' "$root/usr/share/mime/globs2" ||
        fail "the layout MIME type is not in the system's MIME database"
fi
# --version needs no display: the offscreen platform stands in for one.
if version="$(in_root QT_QPA_PLATFORM=offscreen timeout 30 /usr/bin/sorvane --version 2>&1)"; then
    echo "sorvane --version: $version"
    [ -n "$version" ] || fail "sorvane --version printed nothing"
else
    fail "sorvane --version failed: $version"
fi
# The installed program under a bare X server in the fresh root, in Japanese and in English: its
# start menu appears under its title in that language, and Escape there ("終了", "Quit": its
# cancel button) ends it with 0. Xvfb and xdotool are the test's own tools, installed into the
# root after the package, so they pull in nothing the package needs.
in_root apt-get install -y -q --no-install-recommends xvfb xauth xdotool
# x-run.sh TITLE [OPTION...]: the start menu's window title to wait for, the program's options.
cat >"$root/tmp/x-run.sh" <<'SH'
set -u
title="$1"
shift
export LC_ALL=C.UTF-8 HOME=/root
Xvfb :73 -screen 0 1280x800x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:73
n=0
until xdotool getmouselocation >/dev/null 2>&1; do
    n=$((n + 1)); [ $n -gt 100 ] && { echo "Xvfb did not start"; exit 1; }; sleep 0.1
done
/usr/bin/sorvane "$@" >/tmp/sorvane.log 2>&1 &
app=$!
n=0
until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    n=$((n + 1))
    if [ $n -gt 300 ] || ! kill -0 "$app" 2>/dev/null; then
        echo "the start menu did not appear"; cat /tmp/sorvane.log; kill "$xvfb"; exit 1
    fi
    sleep 0.1
done
echo "the installed program shows its start menu \"$title\""
sleep 0.5
xdotool key Escape
n=0
while kill -0 "$app" 2>/dev/null; do
    n=$((n + 1)); [ $n -gt 100 ] && { echo "Escape did not end it"; kill "$app" "$xvfb"; exit 1; }
    sleep 0.1
done
wait "$app"
code=$?
kill "$xvfb"
wait "$xvfb" 2>/dev/null
[ "$code" -eq 0 ] || { echo "it ended with $code"; cat /tmp/sorvane.log; exit 1; }
echo "Escape ended it with 0"
SH
in_root sh /tmp/x-run.sh "メインメニュー" ||
    fail "the installed program did not run under Xvfb in Japanese as it should"
in_root sh /tmp/x-run.sh "Start Menu" --lang=en ||
    fail "the installed program did not run under Xvfb in English as it should"

[ "$failures" -eq 0 ] && echo "deb install: passed"
[ "$failures" -eq 0 ]
