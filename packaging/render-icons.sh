#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG. The PNGs are committed, so a build
# needs no SVG renderer; run this (needs rsvg-convert, Debian package librsvg2-bin) after
# changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../app/icons/hicolor"
id=org.kestrel.NetworkManager
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "scalable/apps/$id.svg" -o "${size}x${size}/apps/$id.png"
done
