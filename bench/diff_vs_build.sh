#!/bin/bash
# `diff` against a build of the same map, side by side: each round runs a rebuild of the dense
# full map (100 sites / 500 links, Q in tenths) into a folder and a diff of the map against that
# folder (every file unchanged), for each program given, in turn; medians of RUNS rounds of the
# whole program's wall time. Put `taskset -c 0,1` in front to measure on two processors.
#
#   bench/diff_vs_build.sh BUILD_DIR RUNS [OTHER_CLI...]    BUILD_DIR: a Release build tree
set -eu
build=${1:?usage: bench/diff_vs_build.sh BUILD_DIR RUNS [OTHER_CLI...]}
runs=${2:-21}
shift 2 || true
clis=("$build/kestrel-netman-cli" "$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
now_us() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((10#$t))
}
median() {
    sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}
map="$work/dense.map"
"$build/bench/kestrel_bench_map" "$map" mesh 100 500 tenths
echo "Machine: $(nproc) processors online, $(taskset -pc $$ | sed 's/.*: //') allowed, $(uname -sr); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${!clis[@]}"; do
    mkdir -p "$work/out$c"
    "${clis[$c]}" build "$map" --out "$work/out$c" --time "2000-01-01 00:00:00" >/dev/null 2>&1 || true
    : >"$work/build$c"
    : >"$work/diff$c"
done
i=0
while [ "$i" -lt "$runs" ]; do
    for c in "${!clis[@]}"; do
        s=$(now_us)
        "${clis[$c]}" build "$map" --out "$work/out$c" --time "2000-01-01 00:00:00" >/dev/null 2>&1 || true
        e=$(now_us)
        echo $((e - s)) >>"$work/build$c"
        s=$(now_us)
        "${clis[$c]}" diff "$map" "$work/out$c" --time "2000-01-01 00:00:00" >/dev/null 2>&1 || true
        e=$(now_us)
        echo $((e - s)) >>"$work/diff$c"
    done
    i=$((i + 1))
done
echo "Medians of $runs rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | build (rebuild) | diff | diff / build |"
echo "|---|---|---|---|"
for c in "${!clis[@]}"; do
    b=$(median "$work/build$c")
    d=$(median "$work/diff$c")
    echo "| ${clis[$c]} | $b ms | $d ms | $(echo "$d $b" | awk '{ printf "%.2f", $1 / $2 }')× |"
done
