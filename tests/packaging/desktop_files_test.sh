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
    # The links a software centre shows: each under the homepage, where the project lives.
    home="$(xmllint --xpath 'string(//url[@type="homepage"])' "$metainfo")"
    [ -n "$home" ] || fail "no homepage link"
    for type in bugtracker help; do
        link="$(xmllint --xpath "string(//url[@type=\"$type\"])" "$metainfo")"
        case "$link" in
        "$home"/* | "$home#"*) ;;
        *) fail "the $type link is '$link', not under the homepage $home" ;;
        esac
    done
    # Every screenshot is a file of this repository, named by its address under the homepage's
    # main branch, committed, and a PNG of the size the metainfo gives.
    count="$(xmllint --xpath 'count(//screenshot)' "$metainfo")"
    defaults="$(xmllint --xpath 'count(//screenshot[@type="default"])' "$metainfo")"
    [ "$count" -ge 2 ] || fail "$count screenshots, not the start menu and play mode"
    [ "$defaults" = 1 ] || fail "$defaults default screenshots"
    repo="$(cd "$dir/.." && pwd)"
    for i in $(seq 1 "$count"); do
        image="(//screenshot)[$i]/image"
        url="$(xmllint --xpath "string($image)" "$metainfo")"
        path="${url#"$home"/raw/main/}"
        if [ "$path" = "$url" ] || [ -z "$url" ]; then
            fail "screenshot $i is '$url', not under $home/raw/main/"
            continue
        fi
        file="$repo/$path"
        if [ ! -f "$file" ]; then
            fail "screenshot $i: $path is not in the repository"
            continue
        fi
        if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
            git -C "$repo" ls-files --error-unmatch -- "$path" >/dev/null 2>&1 ||
                fail "screenshot $i: $path is in no commit"
        fi
        signature="$(od -An -tx1 -N8 "$file" | tr -d ' \n')"
        [ "$signature" = "89504e470d0a1a0a" ] || fail "screenshot $i: $path is no PNG ($signature)"
        read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$file")
        want_w="$(xmllint --xpath "string($image/@width)" "$metainfo")"
        want_h="$(xmllint --xpath "string($image/@height)" "$metainfo")"
        [ "$w $h" = "$want_w $want_h" ] ||
            fail "screenshot $i: $path is $w x $h pixels, the metainfo says $want_w x $want_h"
        [ -n "$(xmllint --xpath "string((//screenshot)[$i]/caption)" "$metainfo")" ] ||
            fail "screenshot $i has no caption"
    done
    # A full-screen program says how large a screen it needs, so phones do not offer it.
    length="$(xmllint --xpath 'string(//requires/display_length)' "$metainfo")"
    [ "${length:-0}" -ge 768 ] 2>/dev/null || fail "requires no display length of 768 or more: '$length'"
    # The newest release says what it brings.
    notes="$(xmllint --xpath 'string((//releases/release)[1]/description)' "$metainfo" | tr -s ' \n')"
    [ -n "${notes// /}" ] || fail "the newest release has no description"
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
