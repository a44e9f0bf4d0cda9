#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each of them for a while, all at once: ./scripts/fuzz.sh [SECONDS] (default 60).
# A crash, a leak, a sanitizer report or an input that takes over 10 s fails the run; the input
# is left in build-fuzz/findings/TARGET/, to be fixed and then kept in fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(map_reader_fuzz:map document_reader_fuzz:document info_text_fuzz:info build_fuzz:build routes_fuzz:routes)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ \
      -DKESTREL_LIBFUZZER=ON -DKESTREL_SANITIZE=ON \
      -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done
cmake --build build-fuzz --target "${names[@]}"

pids=()
for t in "${targets[@]}"; do
  name=${t%%:*}
  corpus=${t##*:}
  work=build-fuzz/runs/$name
  findings=build-fuzz/findings/$name
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  dict=()
  [ -f fuzz/"$corpus".dict ] && dict=(-dict=fuzz/"$corpus".dict)
  # New inputs go to the scratch folder; the committed seeds are only read.
  ./build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      "${dict[@]}" -artifact_prefix="$findings"/ -print_final_stats=1 \
      "$work" fuzz/corpus/"$corpus" >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for k in "${!pids[@]}"; do
  name=${names[$k]}
  if wait "${pids[$k]}"; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" \
                   | grep -o '[0-9]*$') inputs in ${seconds} s, no findings"
  else
    failed=1
    echo "$name: FAILED; input in build-fuzz/findings/$name/, log in build-fuzz/$name.log"
    tail -n 40 "build-fuzz/$name.log"
  fi
done
exit $failed
