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
    for m in dev/pts dev proc sys; do umount "$root/$m" 2>/dev/null || true; done
    [ "${KEEP_ROOT:-0}" = 1 ] && { echo "root kept in $root"; return; }
    rm -rf --one-file-system "$root"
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
# apt resolves the package's Depends (the libraries, the sound font, the Japanese font).
in_root apt-get install -y -q "./tmp/$name"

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
[ "$failures" -eq 0 ] && echo "deb install: passed"
[ "$failures" -eq 0 ]
