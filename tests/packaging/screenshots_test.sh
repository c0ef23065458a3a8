#!/usr/bin/env bash
# screenshots_test.sh PROGRAM [JACK-SERVER-NAME]: runs packaging/screenshots.sh on the built program into a scratch
# folder and checks that it ends well and leaves the two screenshots the metainfo names, each a
# PNG of the size the metainfo gives, the two different pictures and neither one colour only.
# Skipped (exit 77) without ImageMagick's import, which only this script needs.
set -u
program="$1"
server="${2:-sorvane-shots-$(id -u)}"
here="$(cd "$(dirname "$0")" && pwd)"
packaging="$here/../../packaging"
metainfo="$packaging/io.github.sorvane.Sorvane.metainfo.xml"
command -v import >/dev/null 2>&1 || { echo "SKIP: ImageMagick's import is missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

sh "$packaging/screenshots.sh" "$program" "$work/shots" "$server" >"$work/log" 2>&1 ||
    { echo "FAIL: screenshots.sh failed:"; cat "$work/log"; exit 1; }
count="$(xmllint --xpath 'count(//screenshot)' "$metainfo")"
for i in $(seq 1 "$count"); do
    image="(//screenshot)[$i]/image"
    name="$(basename "$(xmllint --xpath "string($image)" "$metainfo")")"
    file="$work/shots/$name"
    [ -f "$file" ] || { fail "screenshots.sh made no $name"; continue; }
    read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$file")
    want="$(xmllint --xpath "string($image/@width)" "$metainfo") $(xmllint --xpath "string($image/@height)" "$metainfo")"
    [ "$w $h" = "$want" ] || fail "$name is $w x $h pixels, the metainfo says ${want/ / x }"
    colours="$(convert "$file" -format '%k' info: 2>/dev/null)"
    [ "${colours:-0}" -gt 1 ] || fail "$name has ${colours:-no} colour(s): nothing was drawn"
done
cmp -s "$work/shots/play.png" "$work/shots/start-menu.png" && fail "both screenshots are the same picture"

[ "$failures" -eq 0 ] && echo "screenshots: passed ($count pictures)"
[ "$failures" -eq 0 ]
