#!/bin/sh
# Before a release: the fast route engine against the exhaustive search on many more random maps
# than the normal test run compares.
#
#   scripts/differential-long.sh [count]
#
#   count / KESTREL_ROUTES_MAPS   maps to compare (default 100000)
#   KESTREL_ROUTES_FIRST          first seed (default 1; the normal run uses the first 12000)
#   KESTREL_ROUTES_SITES          largest map drawn (default 14; e.g. 26 for bigger, sparser
#                                 maps, those the exhaustive search cannot afford are redrawn)
#   KESTREL_SANITIZE=ON           build with AddressSanitizer and UndefinedBehaviorSanitizer
#   KESTREL_BUILD_DIR             build tree (default build-differential in the source tree)
#
# A failing map is printed with its seed; replay it with KESTREL_ROUTES_SEED=<seed>.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTREL_BUILD_DIR:-$root/build-differential}
count=${1:-${KESTREL_ROUTES_MAPS:-100000}}
first=${KESTREL_ROUTES_FIRST:-1}
sanitize=${KESTREL_SANITIZE:-OFF}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_SANITIZE="$sanitize" \
    -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" kestrel_compile_tests
KESTREL_ROUTES_MAPS=$count KESTREL_ROUTES_FIRST=$first \
    "$build/tests/compile/kestrel_compile_tests" --gtest_filter='RouteDifferential.*'
