#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs
# every test headless; builds the core and the command-line tool once more as a packager does
# (Release, without the desktop program, the distribution's hardening flags) and runs their
# tests; runs the picture export's memory tests on a Release build of the desktop program;
# runs the core and command-line tests under ThreadSanitizer; then runs each fuzz target
# for a minute (FUZZ_SECONDS; 0 skips them). Compiler warnings fail every build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_SANITIZE=ON \
  -DKESTREL_WERROR=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --output-on-failure --parallel "$jobs" --timeout 900
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_GUI=OFF \
  -DKESTREL_WERROR=ON -DKESTREL_DISTRIBUTION_FLAGS=ON
cmake --build build-release --parallel "$jobs"
ctest --test-dir build-release --output-on-failure --parallel "$jobs" --timeout 900
# The desktop program's picture export under memory shortage, which the sanitizers cannot
# run: a preloaded allocator must come before their runtime, and their shadow memory does not
# fit an address-space limit. Release, without sanitizers, with only the desktop program, the
# failing allocator and the tests that run the export.
cmake -S . -B build-export -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_WERROR=ON \
  -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_FUZZ=OFF
cmake --build build-export --parallel "$jobs" --target kestrel-netman kestrel_failingnew_preload \
  kestrel_cli_tests tst_picture
ctest --test-dir build-export --output-on-failure --parallel "$jobs" --timeout 900 \
  -R '^(OutOfMemory\.|TargetKinds\.Export|tst_picture$)'
# ThreadSanitizer: the core's and the command line's tests (the build is threaded throughout).
# Left out, by name:
#  - the tests that run the program under a memory limit (ulimit -v, RLIMIT_AS; the fault
#    tables Faults and CoreFaults start every case under one): the sanitizer reserves its
#    shadow memory at start and cannot start under one;
#  - WorkerPool.AForkedChildStartsThreadsOfItsOwn: the sanitizer does not follow threads
#    started in a child forked from a threaded process;
#  - TargetRaces.ABuildAfterKilledBuildsLeavesNoTemporaryFile: it times its kills by a build
#    at full speed, and a build under the sanitizer is many times slower;
#  - the fuzz replays and benchmarks, which are not built here.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_GUI=OFF \
  -DKESTREL_TSAN=ON -DKESTREL_WERROR=ON -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_FUZZ=OFF
cmake --build build-tsan --parallel "$jobs"
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 900 \
  -E 'OutOfMemoryHasItsOwnStatus|UnderAMemoryLimit|BoundedMemory|Faults\.|CoreFaults\.|AForkedChildStartsThreadsOfItsOwn|ABuildAfterKilledBuildsLeavesNoTemporaryFile'

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  ./scripts/fuzz.sh "$fuzz_seconds"
fi
