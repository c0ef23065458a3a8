#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Sorvane needs and that is
# missing. Safe to run again: it installs nothing when all are present.
set -euo pipefail

packages=(
    # build
    cmake ninja-build pkg-config g++ clang libclang-rt-14-dev clang-format
    # libraries
    qt6-base-dev librtmidi-dev libfluidsynth-dev libjack-jackd2-dev libasound2-dev
    # Qt's lrelease, which compiles the English translation into the program
    qt6-l10n-tools
    # the built-in synthesizer's sounds, Japanese glyphs and Qt's Japanese button texts
    timgm6mb-soundfont fonts-ipafont-gothic qt6-translations-l10n
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # test peers: JACK dummy server, independent MIDI file readers, a bare X server
    jackd2 midicsv python3-mido xvfb xauth xdotool procps
    # the floor of the pen-to-ear measurement: Debian's FluidSynth player (JACK MIDI in, JACK out)
    fluidsynth
    # XTest and XInput 2 clients: the X path measurement and the X input test; the X server's own
    # pointer events, for the device pixel under the pointer at any scale factor
    libx11-dev libxi-dev libxtst-dev libxcb1-dev
    # the desktop files' validators and the Debian package's tools
    desktop-file-utils appstream libxml2-utils shared-mime-info dpkg-dev lintian
    # the Wayland smoke run: a headless compositor and Qt's wayland platform
    weston qt6-wayland
    # a headless PipeWire and its JACK library: the JACK devices under a PipeWire desktop
    pipewire wireplumber pipewire-jack
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

# As root there is no sudo (a fresh Debian container has none); as a user, sudo must keep
# DEBIAN_FRONTEND so that apt asks nothing.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo -E)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
