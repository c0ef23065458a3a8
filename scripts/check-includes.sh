#!/usr/bin/env bash
# Fails when a source file includes a folder of src/ that lies above its own. The folders, from
# the top: app, setting, play, render, then palet, midi and tablet side by side, system, util,
# platform. Each may include its own folder and those below it; the side-by-side three do not
# include one another, and the platform includes nothing of the program, not even its data in
# resources/ (which the folders above the platform may read).
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
    case "$1" in
    app) echo 0 ;; setting) echo 1 ;; play) echo 2 ;; render) echo 3 ;;
    palet | midi | tablet) echo 4 ;; system) echo 5 ;; util) echo 6 ;; resources) echo 7 ;;
    platform) echo 8 ;;
    *) echo -1 ;;
    esac
}

bad=0
while IFS= read -r file; do
    own="${file%%/*}"
    own_rank="$(rank "$own")"
    if [ "$own_rank" -lt 0 ]; then
        echo "check-includes: $file lies in a folder outside the order: add it to scripts/check-includes.sh"
        bad=1
        continue
    fi
    while IFS=: read -r line target; do
        used="${target%%/*}"
        [ "$used" = "$target" ] && continue # a name without a folder: the same folder's file
        used_rank="$(rank "$used")"
        if [ "$used" = "$own" ]; then continue; fi
        if [ "$used_rank" -lt 0 ] || [ "$used_rank" -le "$own_rank" ]; then
            echo "src/$file:$line: $own may not include $target"
            bad=1
        fi
    done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
        sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find . -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sed 's|^\./||' | sort)

# Inside platform/midi the backends sit below the device list: the list and the mirror
# (platform/midi/*.cpp, mirror.h), then the built-in synthesizer (fluidsynth/, whose audio
# outputs run on alsa-lib and libjack), then alsa/ and jack/ side by side, then the names,
# library messages and the ring of stamped messages that every backend shares (device_name,
# port_names, library_message, stamped_ring). Each may include its own group and those below it.
midi_rank() {
    case "$1" in
    platform/midi/fluidsynth/*) echo 1 ;;
    platform/midi/alsa/* | platform/midi/jack/*) echo 2 ;;
    platform/midi/device_name.* | platform/midi/port_names.* | platform/midi/library_message.* | \
        platform/midi/stamped_ring.*)
        echo 3 ;;
    platform/midi/*) echo 0 ;;
    *) echo -1 ;;
    esac
}

while IFS= read -r file; do
    own_rank="$(midi_rank "$file")"
    own_dir="$(dirname "$file")"
    while IFS=: read -r line target; do
        case "$target" in platform/midi/*) ;; *) continue ;; esac
        used_rank="$(midi_rank "$target")"
        [ "$(dirname "$target")" = "$own_dir" ] && [ "$used_rank" -eq "$own_rank" ] && continue
        if [ "$used_rank" -lt "$own_rank" ] ||
            { [ "$used_rank" -eq "$own_rank" ] && [ "$own_rank" -ne 3 ]; }; then
            echo "src/$file:$line: $own_dir may not include $target"
            bad=1
        fi
    done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
        sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find platform/midi -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

# The platform's three kinds: its top holds the interfaces, which include only one another; below
# it each implementation (window_system/, qt/, midi/, posix/) includes the interfaces and its own
# folder, never another implementation's files.
while IFS= read -r file; do
    case "$file" in
    platform/*/*) own_kind="${file#platform/}" && own_kind="${own_kind%%/*}" ;;
    *) own_kind="" ;;
    esac
    while IFS=: read -r line target; do
        case "$target" in platform/*/*) ;; *) continue ;; esac
        used_kind="${target#platform/}"
        used_kind="${used_kind%%/*}"
        if [ "$used_kind" != "$own_kind" ]; then
            echo "src/$file:$line: ${own_kind:-the interfaces} may not include $target"
            bad=1
        fi
    done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
        sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find platform -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$bad" -ne 0 ]; then
    echo "check-includes: includes must run downward: app, setting, play, render, palet|midi|tablet, system, util, platform;"
    echo "  inside platform: the interfaces at its top, then window_system, qt, midi and posix apart"
    echo "  inside platform/midi: the device list, fluidsynth, alsa|jack, the shared names and messages"
    exit 1
fi
echo "check-includes: every include runs downward"
