#!/usr/bin/env bash
# desktop_files_test.sh desktop|metainfo|mime PACKAGING_DIR: validates one of the desktop files
# with its freedesktop validator and checks that the files name one another consistently (the
# desktop entry's MIME type is the one the MIME XML defines, the metainfo launches the desktop
# entry), since a mismatch there passes each validator alone and still breaks the file manager.
set -u
kind="$1"
dir="$2"
desktop="$dir/sorvane.desktop"
metainfo="$dir/io.github.sorvane.Sorvane.metainfo.xml"
mime="$dir/sorvane.xml"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The value of one key of the desktop entry's main group, exactly as written.
entry() { sed -n '/^\[Desktop Entry\]/,/^\[/p' "$desktop" | sed -n "s/^$1=//p"; }

case "$kind" in
desktop)
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    [ "$(entry Name)" = "Sorvane" ] || fail "Name is '$(entry Name)'"
    [ -n "$(entry 'Name\[ja\]')" ] || fail "no Name[ja]"
    [ -n "$(entry 'Comment\[ja\]')" ] || fail "no Comment[ja]"
    [ -n "$(entry Comment)" ] || fail "no Comment"
    [ "$(entry Exec)" = "sorvane %f" ] || fail "Exec is '$(entry Exec)'"
    [ "$(entry Icon)" = "sorvane" ] || fail "Icon is '$(entry Icon)'"
    [ "$(entry Categories)" = "AudioVideo;Audio;Midi;" ] ||
        fail "Categories is '$(entry Categories)'"
    type="$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")"
    [ "$(entry MimeType)" = "$type;" ] ||
        fail "MimeType is '$(entry MimeType)', the MIME XML defines '$type'"
    ;;
metainfo)
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
    launch="$(xmllint --xpath 'string(//launchable[@type="desktop-id"])' "$metainfo")"
    [ "$launch" = "$(basename "$desktop")" ] || fail "launchable is '$launch'"
    caption="$(xmllint --xpath 'string(//screenshot/caption)' "$metainfo")"
    [ -n "$caption" ] || fail "the screenshot has no caption"
    ;;
mime)
    xmllint --noout "$mime" || fail "$mime is not well-formed XML"
    # Compile a database of this one file, as the system's trigger does, and look at what the
    # file manager would read: the glob and the magic at offset 0.
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    db="$work/mime"
    mkdir -p "$db/packages"
    cp "$mime" "$db/packages/"
    XDG_DATA_DIRS="$work" update-mime-database "$db" || fail "update-mime-database rejects $mime"
    grep -qx '50:application/x-sorvane-layout:\*\.plt' "$db/globs2" ||
        fail "globs2 lacks *.plt:"$'\n'"$(cat "$db/globs2" 2>/dev/null)"
    grep -aq '^\[60:application/x-sorvane-layout\]$' "$db/magic" ||
        fail "magic lacks the layout type"
    grep -aq '\[ENV\]' "$db/magic" || fail "magic lacks [ENV]"
    ;;
*)
    echo "usage: $0 desktop|metainfo|mime PACKAGING_DIR"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "$kind: passed"
[ "$failures" -eq 0 ]
