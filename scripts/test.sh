#!/usr/bin/env bash
# Installs what is missing, builds the given preset (debug by default) and runs every test.
# The tests start the services they need themselves (JACK dummy server, Xvfb) and stop them.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
bash scripts/setup.sh
jobs="$(nproc 2>/dev/null || echo 2)"
# Under CI a compiler warning fails the build, so the tree stays warning-free; elsewhere a
# warning from a newer compiler does not stop anyone.
warnings_fail=OFF
if [ "${CI:-}" = "true" ]; then
    warnings_fail=ON
fi
cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR="$warnings_fail" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
