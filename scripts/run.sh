#!/usr/bin/env bash
# Builds the program and starts it on the bundled example map.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh program
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_FUZZ=OFF
cmake --build build --parallel
exec ./build/kestrel-netman examples/example.map "$@"
