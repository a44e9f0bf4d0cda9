#!/usr/bin/env bash
# Builds the program and starts it on the bundled example map.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs a display: say so before building rather than let Qt abort afterwards.
# QT_QPA_PLATFORM (offscreen, vnc, ...) chooses another platform and skips the test.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); for a picture without one run 'build/kestrel-netman --export map.png examples/example.map', or give the window a virtual display: 'xvfb-run ./scripts/run.sh'" >&2
  exit 1
fi
./scripts/install-deps.sh program
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_FUZZ=OFF
cmake --build build --parallel
exec ./build/kestrel-netman examples/example.map "$@"
