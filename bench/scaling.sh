#!/bin/bash
# The command-line program's speed on generated maps, as Markdown tables for bench/RESULTS.md:
# the scaling table (10 to 100 sites, one job and all processors), the speed-up curve on the
# dense full map (1, 2, 4, 8, all), the check against the build, and the near-tie diamond
# chain. Each figure is the median of RUNS wall-clock runs (default 7) of the whole program,
# map reading and file writing included, into a folder on the disk that holds TMPDIR: emptied
# before each run, or for the curve's "rebuild" column holding the files of the last run (the
# usual case of a map rebuilt into its own folder, where each rename replaces a file). The
# clock is the shell's own (no process is started to read it), and the curve's job counts take
# turns run by run, so that a machine that slows down or speeds up meanwhile moves them all.
#
#   bench/scaling.sh BUILD_DIR [RUNS]     BUILD_DIR: a Release build tree
set -eu
build=${1:?usage: bench/scaling.sh BUILD_DIR [RUNS]}
runs=${2:-7}
cli="$build/kestrel-netman-cli"
mapper="$build/bench/kestrel_bench_map"
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# now_us: the shell's clock in microseconds.
now_us() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((10#$t))
}

# time_us COMMAND...: the wall time of one run, in microseconds; the output folder is emptied
# before it unless keep=1.
keep=0
time_us() {
    [ "$keep" = 1 ] || rm -f "$work"/out/*.CNF
    local start end
    start=$(now_us)
    "$@" >/dev/null 2>&1 || true
    end=$(now_us)
    echo $((end - start))
}

# median FILE: the median of the microsecond times in FILE, in milliseconds.
median() {
    sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

# median_ms COMMAND...: the median wall time of `runs` runs, in milliseconds.
median_ms() {
    local i=0
    : >"$work/times"
    while [ "$i" -lt "$runs" ]; do
        time_us "$@" >>"$work/times"
        i=$((i + 1))
    done
    median "$work/times"
}

build() { # MAP JOBS
    "$cli" build "$1" --out "$work/out" --jobs "$2" --time "2000-01-01 00:00:00"
}
build_ms() { # MAP JOBS
    median_ms build "$1" "$2"
}

mkdir -p "$work/out"
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Machine: $(nproc) processors (${model:-unknown model}), $(uname -sr); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Medians of $runs runs; all processors = --jobs $all."
echo
echo "| map (sites / links) | switches | --jobs 1 | --jobs $all | speed-up |"
echo "|---|---|---|---|---|"
for n in 10 20 30 40 50 60 70 80 90 100; do
    links=$((n * 23 / 10))
    map="$work/mesh$n.map"
    "$mapper" "$map" mesh "$n" "$links" tenths
    "$cli" build "$map" --out "$work/out" --time "2000-01-01 00:00:00" >/dev/null 2>&1 || true
    switches=$(ls "$work/out" | grep -c '\.CNF$' || true)
    one=$(build_ms "$map" 1)
    many=$(build_ms "$map" "$all")
    echo "| random $n / $links, tenths | $switches | $one ms | $many ms | $(echo "$one $many" | awk '{ printf "%.1f", $1 / $2 }')× |"
done
echo

dense="$work/dense.map"
"$mapper" "$dense" mesh 100 500 tenths
echo "Speed-up curve, dense map 100 / 500 (Q in tenths):"
echo
echo "| --jobs | build | speed-up | rebuild | speed-up |"
echo "|---|---|---|---|---|"
curve="1 2 4 8 $all"
for j in $curve; do : >"$work/fresh$j"; : >"$work/again$j"; done
i=0
while [ "$i" -lt "$runs" ]; do
    for j in $curve; do
        time_us build "$dense" "$j" >>"$work/fresh$j"
        keep=1
        time_us build "$dense" "$j" >>"$work/again$j"
        keep=0
    done
    i=$((i + 1))
done
base=""
rebase=""
for j in $curve; do
    t=$(median "$work/fresh$j")
    r=$(median "$work/again$j")
    [ -n "$base" ] || base=$t
    [ -n "$rebase" ] || rebase=$r
    echo "| $j | $t ms | $(echo "$base $t" | awk '{ printf "%.1f", $1 / $2 }')× | $r ms | $(echo "$rebase $r" | awk '{ printf "%.1f", $1 / $2 }')× |"
done
echo

buildt=$(build_ms "$dense" "$all")
checkt=$(median_ms "$cli" check "$dense")
echo "Check against build, dense map, all processors: build $buildt ms, check $checkt ms ($(echo "$checkt $buildt" | awk '{ printf "%.2f", $1 / $2 }')× the build)."
echo
echo "| diamond chain K (sites / links) | --jobs 1 | --jobs $all |"
echo "|---|---|---|"
for k in 12 16 20; do
    map="$work/diamonds$k.map"
    "$mapper" "$map" diamonds "$k"
    echo "| $k ($((3 * k + 1)) / $((4 * k))) | $(build_ms "$map" 1) ms | $(build_ms "$map" "$all") ms |"
done
