#!/bin/sh
# Measures the start-up load on generated dictionaries of 100,000 and 1,000,000 entries: time, MB/s and
# peak memory against the input size. Usage: sh bench/run_load.sh [BUILD_DIR] [WORK_DIR]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/ostrel-bench}
mkdir -p "$work"

for n in 100000 1000000; do
    folder="$work/dict-$n"
    [ -d "$folder/dic" ] || "$build/bench/gen_dictionary" "$folder" "$n" >/dev/null
    input=$(du -sb --apparent-size "$folder" | cut -f1)
    # One warm-up run so that every run reads from the page cache, then the median of five.
    "$build/tools/inspect/ostrel-inspect" stats "$folder" >/dev/null
    times=""
    for run in 1 2 3 4 5; do
        stats=$("$build/tools/inspect/ostrel-inspect" stats "$folder")
        times="$times $(echo "$stats" | sed -n 's/^load_ms: //p')"
    done
    ms=$(echo $times | tr ' ' '\n' | sort -n | sed -n 3p)
    rss=$(echo "$stats" | sed -n 's/^peak_rss_kb: //p')
    entries=$(echo "$stats" | sed -n 's/^entries: //p')
    awk -v n="$n" -v e="$entries" -v b="$input" -v ms="$ms" -v rss="$rss" 'BEGIN {
        mb = b / 1e6
        printf "%8d entries (%d stored): input %.1f MB, load %d ms (median of 5) = %.0f MB/s, peak RSS %.1f MB = %.2f x input (limit 2 x input + 64 MB = %.1f MB)\n",
            n, e, mb, ms, mb / (ms / 1000.0), rss * 1024.0 / 1e6, (rss * 1024.0) / b, 2 * mb + 64
    }'
done
