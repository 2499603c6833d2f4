#!/bin/sh
# Measures the keystroke, partial and full-text searches on the generated 1,000,000-entry dictionary, and
# ripgrep's count of the same fixed string over the same files on disk, in the same run.
# Usage: sh bench/run_lookup.sh [BUILD_DIR] [WORK_DIR]   (ripgrep: apt-get install ripgrep)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/ostrel-bench}
folder="$work/dict-1000000"
term=zqxjv
mkdir -p "$work"
[ -d "$folder/dic" ] || "$build/bench/gen_dictionary" "$folder" 1000000 >/dev/null

"$build/bench/lookup_bench" "$folder" "$term"

if command -v rg >/dev/null 2>&1; then
    bytes=$(du -sb --apparent-size "$folder/dic" "$folder/dic_ext" | awk '{ s += $1 } END { print s }')
    rg -c -F "$term" "$folder/dic" "$folder/dic_ext" >/dev/null || true # warm the page cache
    for threads in 1 0; do
        start=$(date +%s%N)
        rg -j "$threads" -c -F "$term" "$folder/dic" "$folder/dic_ext" >/dev/null || true
        end=$(date +%s%N)
        awk -v b="$bytes" -v ns="$((end - start))" -v t="$threads" 'BEGIN {
            printf "rg -c -F (%s) over %.1f MB of files: %.1f ms = %.2f GB/s\n",
                t == 1 ? "one thread" : "all threads", b / 1e6, ns / 1e6, b / ns
        }'
    done
else
    echo "rg not found: apt-get install ripgrep for the comparison"
fi
