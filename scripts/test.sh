#!/usr/bin/env bash
# Installs what is missing, builds the given preset (debug by default) and runs every test.
# The tests start the services they need themselves (JACK dummy server, Xvfb) and stop them.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
bash scripts/setup.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
