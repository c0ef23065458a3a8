#!/usr/bin/env bash
# install_test.sh BUILD_DIR: runs `cmake --install` of the build into a scratch DESTDIR with the
# prefix /usr, as a package build does, and checks what lands there: the program, the desktop
# entry, every icon size as a PNG of exactly that size, the SVG, the metainfo, the compressed
# manual page and the MIME XML.
set -u
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/log" 2>&1; then
    echo "FAIL: cmake --install failed:"
    cat "$work/log"
    exit 1
fi
root="$work/root/usr"

[ -x "$root/bin/sorvane" ] || fail "no executable bin/sorvane"
for f in share/applications/sorvane.desktop share/metainfo/io.github.sorvane.Sorvane.metainfo.xml \
    share/mime/packages/sorvane.xml share/icons/hicolor/scalable/apps/sorvane.svg \
    share/doc/sorvane/copyright share/doc/sorvane/changelog.gz; do
    [ -s "$root/$f" ] || fail "missing or empty: $f"
done
gzip -t "$root/share/man/man1/sorvane.1.gz" 2>/dev/null || fail "share/man/man1/sorvane.1.gz is no gzip file"
zcat "$root/share/man/man1/sorvane.1.gz" 2>/dev/null | grep -q '^\.TH SORVANE 1' ||
    fail "the manual page does not start as sorvane(1)"
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/sorvane.svg" 2>/dev/null ||
    fail "the scalable icon is no SVG"

# A PNG starts with its 8-byte signature and the IHDR chunk, whose first 8 data bytes are the
# width and height as big-endian 32-bit numbers (bytes 16 to 23 of the file).
for size in 16 22 24 32 48 64 128 256; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/sorvane.png"
    if [ ! -f "$png" ]; then
        fail "missing icon ${size}x${size}"
        continue
    fi
    signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
    [ "$signature" = "89504e470d0a1a0a" ] || fail "${size}x${size} icon is no PNG ($signature)"
    read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "${w:-0}" = "$size" ] && [ "${h:-0}" = "$size" ] ||
        fail "${size}x${size} icon is ${w:-?} x ${h:-?} pixels"
done

# Nothing installed outside /usr, and nothing but what is listed above (besides the program).
find "$work/root" -mindepth 1 -maxdepth 1 ! -name usr | grep . && fail "files outside /usr"
count="$(find "$root" -type f | wc -l)"
[ "$count" -eq 16 ] || fail "$count files installed, expected 16:"$'\n'"$(cd "$root" && find . -type f | sort)"

[ "$failures" -eq 0 ] && echo "install: passed ($count files)"
[ "$failures" -eq 0 ]
