#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the bundled example map in the main window, drawn headless
# (no display needed) by the canvas render test.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
build=${KESTREL_SCREENSHOT_BUILD:-build-screenshot}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tst_mapcanvas_render --parallel
mkdir -p docs
KESTREL_SCREENSHOT="$PWD/docs/screenshot.png" "$build/tests/ui/tst_mapcanvas_render" screenshot
echo "wrote docs/screenshot.png"
