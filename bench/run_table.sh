#!/bin/sh
# One table of the times a user waits for, each beside a reference run over the same bytes in the same run:
# the load against cat and a plain read(2) loop, the searches against string_view::find passes and
# ripgrep, the window against its targets, and the peak memory against the input. Trees: generated
# dictionaries of 100,000 and 1,000,000 entries (and 2,000,000 for the scaling line), EDICT converted to
# tab lists (apt-get install edict) and 1,000,000 very short entries.
# Usage: sh bench/run_table.sh [BUILD_DIR] [WORK_DIR]   (ripgrep: apt-get install ripgrep)
# Set RUNS (default 5) for the repeats; each figure is the median (min for the references) of the runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/ostrel-bench}
runs=${RUNS:-5}
mkdir -p "$work"
inspect="$build/tools/inspect/ostrel-inspect"

# The trees, made once and kept in WORK_DIR.
for n in 100000 1000000 2000000; do
    [ -d "$work/dict-$n/dic" ] || "$build/bench/gen_dictionary" "$work/dict-$n" "$n" >/dev/null
done
[ -d "$work/short-1000000/dic" ] || sh "$top/bench/gen_short.sh" "$work/short-1000000" 1000000
if [ ! -d "$work/edict/dic" ] && [ -r /usr/share/edict/edict ]; then
    sh "$top/bench/edict_to_tab.sh" "$work/edict"
fi

now() { date +%s%N; }
# median and min of a list of numbers on stdin
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { sort -n | head -1; }
# The dictionary folders of a tree, as arguments (only those present).
folders() {
    for sub in dic dic_ext; do
        [ -d "$1/$sub" ] && echo "$1/$sub"
    done
}

row() { printf '%-44s %-14s %16s %22s %10s\n' "$@"; }
printf '%s\n' "Terms: partial search 肺 (2 bytes) and 血栓 (4 bytes); full text 血栓 (CP932) and zqxjv."
printf '%s\n' "Ostrel bench table ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, median of $runs runs; references: min of $runs)"
row "measurement" "tree" "Ostrel" "reference" "ratio"
row "-----------" "----" "------" "---------" "-----"

scaling=""
for tree in dict-100000 dict-1000000 edict short-1000000 dict-2000000; do
    folder="$work/$tree"
    [ -d "$folder/dic" ] || continue
    # shellcheck disable=SC2046
    bytes=$(du -sb --apparent-size $(folders "$folder") | awk '{ s += $1 } END { print s }')
    mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')

    # The load, each run a fresh process as at start-up (page cache warm).
    "$inspect" stats "$folder" >/dev/null
    loads=""
    rss=0
    for r in $(seq "$runs"); do
        stats=$("$inspect" stats "$folder")
        loads="$loads $(echo "$stats" | sed -n 's/^load_ms: //p')"
        rss=$(echo "$stats" | sed -n 's/^peak_rss_kb: //p')
        entries=$(echo "$stats" | sed -n 's/^entries: //p')
    done
    load=$(echo $loads | tr ' ' '\n' | median)
    cats=""
    for r in $(seq "$runs"); do
        s=$(now)
        # shellcheck disable=SC2046
        find $(folders "$folder") -type f -exec cat {} + >/dev/null
        cats="$cats $(( ($(now) - s) / 1000 ))"
    done
    cat_ms=$(echo $cats | tr ' ' '\n' | minimum | awk '{ printf "%.1f", $1 / 1000 }')
    scaling="$scaling $tree:$entries:$load"
    if [ "$tree" = dict-2000000 ]; then
        continue # only the load, for the scaling line
    fi

    out=$("$build/bench/table_bench" "$folder" 血栓 zqxjv)
    get() { echo "$out" | sed -n "s/^$1 //p" | cut -d' ' -f1; }
    readloop=$(get read_loop_ms)
    row "load (MB/s) vs cat" "$tree" "$(awk -v b="$mb" -v t="$load" 'BEGIN { printf "%.0f ms %.0f MB/s", t, b / t * 1000 }')" \
        "$cat_ms ms" "$(awk -v a="$load" -v b="$cat_ms" 'BEGIN { printf "%.1fx", a / b }')"
    row "load vs read() loop" "$tree" "$load ms" "$readloop ms" "$(awk -v a="$load" -v b="$readloop" 'BEGIN { printf "%.1fx", a / b }')"
    # The peak after every search of table_bench, which also covers the title sort and its packing.
    peak=$(get peak_rss_kb)
    { [ -n "$peak" ] && [ "$peak" -gt "$rss" ]; } || peak=$rss
    row "peak RSS vs input ($mb MB)" "$tree" "$(awk -v k="$peak" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }')" \
        "$(awk -v b="$mb" 'BEGIN { printf "<= %.0f MB", 2 * b + 64 }')" "$(awk -v k="$peak" -v b="$bytes" 'BEGIN { printf "%.2fx", k * 1024 / b }')"
    row "title order ready after load" "$tree" "$(get title_order_wait_ms) ms" "(in background)" ""
    row "first keystroke (sorted list swapped in)" "$tree" "$(get first_keystroke_ms) ms" "< 1 ms" ""
    row "keystroke p50/p99/max (no window)" "$tree" \
        "$(get keystroke_p50_ms)/$(get keystroke_p99_ms)/$(get keystroke_max_ms)" "" ""
    for k in 1 2; do
        label=$([ $k = 1 ] && echo "1 char, 2 bytes" || echo "2 chars, 4 bytes")
        row "partial search $label" "$tree" "$(get partial_${k}_ms) ms" "find $(get partial_${k}_find_ms) ms" \
            "$(awk -v a="$(get partial_${k}_ms)" -v b="$(get partial_${k}_find_ms)" 'BEGIN { printf "%.2fx", a / b }')"
    done
    k=0
    for term in 血栓 zqxjv; do
        rgms=-
        if command -v rg >/dev/null 2>&1; then
            # ripgrep reads the files as bytes: the CP932 term is given as a byte pattern.
            pattern=$([ "$term" = 血栓 ] && echo '(?-u:\x8C\x8C\x90\xF0)' || echo "$term")
            # shellcheck disable=SC2046
            rg -j0 -c -e "$pattern" $(folders "$folder") >/dev/null || true
            rgs=""
            for r in $(seq "$runs"); do
                s=$(now)
                # shellcheck disable=SC2046
                rg -j0 -c -e "$pattern" $(folders "$folder") >/dev/null || true
                rgs="$rgs $(( ($(now) - s) / 1000 ))"
            done
            rgms=$(echo $rgs | tr ' ' '\n' | minimum | awk '{ printf "%.1f", $1 / 1000 }')
        fi
        ft=$(get fulltext_${k}_ms)
        name=$([ "$term" = zqxjv ] && echo "ASCII zqxjv" || echo "JP 2 chars")
        row "full text $name vs rg -j0" "$tree" "$ft ms" "rg $rgms ms" \
            "$(awk -v a="$ft" -v b="$rgms" 'BEGIN { if (b + 0 > 0) printf "%.2fx", a / b }')"
        row "full text $name vs find pass" "$tree" "$ft ms" "find $(get fulltext_${k}_find_ms) ms" \
            "$(awk -v a="$ft" -v b="$(get fulltext_${k}_find_ms)" 'BEGIN { printf "%.2fx", a / b }')"
        k=$((k + 1))
    done

    # The window (offscreen): start of main to the window shown, and keystrokes through the whole window.
    if [ -x "$build/bench/window_bench" ] && { [ "$tree" = edict ] || [ "$tree" = dict-1000000 ]; }; then
        starts=""
        p99s=""
        maxes=""
        for r in $(seq 3); do
            w=$("$build/bench/window_bench" "$folder" 2>/dev/null)
            starts="$starts $(echo "$w" | sed -n 's/^start of main to window shown: \([0-9]*\) ms.*/\1/p')"
            p99s="$p99s $(echo "$w" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')"
            maxes="$maxes $(echo "$w" | sed -n 's/.*max \([0-9.]*\) ms.*/\1/p')"
        done
        row "start to window (median of 3)" "$tree" "$(echo $starts | tr ' ' '\n' | median) ms" "<= 200 ms" ""
        row "window keystroke p99 / worst (median of 3)" "$tree" "$(echo $p99s | tr ' ' '\n' | median) ms" \
            "worst $(echo $maxes | tr ' ' '\n' | median) ms" ""
    fi
done

# Scaling: load time per entry of the generated trees.
echo "$scaling" | tr ' ' '\n' | grep '^dict-' | awk -F: '{ printf "scaling: %s %d entries %d ms = %.2f us/entry\n", $1, $2, $3, $3 * 1000 / $2 }'
