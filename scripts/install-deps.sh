#!/usr/bin/env bash
# Installs the Debian 12 packages the program, its tests and benchmarks need, when missing.
set -euo pipefail
# ./scripts/install-deps.sh program: only what building and running the program needs.
packages=(cmake ninja-build g++ qt6-base-dev qt6-svg-dev libgl-dev fonts-liberation fonts-dejavu-core
          libgeographiclib-dev  # geodesics: link lengths and bearings
          nlohmann-json3-dev)  # the network document's reader
if [ "${1:-}" != program ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             clang libclang-rt-14-dev  # the fuzz targets: libFuzzer and the sanitizers of clang
             dpkg-dev desktop-file-utils appstream man-db lintian  # the Debian package and its checks
             poppler-utils qpdf libxml2-utils  # exported PDF and SVG pictures read back and checked
             graphviz python3-networkx  # reading back the network exports
             python3 python3-jsonschema  # the JSON outputs held to their schemas
             zsh fish  # the shell completions parsed by the shells they are for
             geographiclib-tools gdal-bin)  # reference readers: GeodSolve, ogrinfo
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
else
  sudo apt-get update
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
