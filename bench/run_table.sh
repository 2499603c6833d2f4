#!/bin/sh
# One table of the times a user waits for, each beside a reference run over the same bytes in the same run:
# the load against cat and a plain read(2) loop, the searches against string_view::find passes and
# ripgrep, the window against its targets, the peak memory against the input, and the searches with the
# opt-in folding on against the same searches with it off. Trees: generated
# dictionaries of 100,000 and 1,000,000 entries (and 2,000,000 for the scaling line), EDICT converted to
# tab lists (apt-get install edict), the same lists saved as UTF-8, and 1,000,000 very short entries.
# Usage: sh bench/run_table.sh [BUILD_DIR] [WORK_DIR]   (ripgrep: apt-get install ripgrep)
# Set RUNS (default 5) for the repeats; each figure, the references' too, is the median of the runs.
# Set COMPARE to a second build folder (another commit's) to add its figures as a column beside this
# build's, from runs interleaved with this build's in the same table.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/ostrel-bench}
runs=${RUNS:-5}
compare=${COMPARE:-}
mkdir -p "$work"
builds="$build"
[ -z "$compare" ] || builds="$build $compare"

# The trees, made once and kept in WORK_DIR.
for n in 100000 1000000 2000000; do
    [ -d "$work/dict-$n/dic" ] || "$build/bench/gen_dictionary" "$work/dict-$n" "$n" >/dev/null
done
[ -d "$work/short-1000000/dic" ] || sh "$top/bench/gen_short.sh" "$work/short-1000000" 1000000
if [ ! -d "$work/edict/dic" ] && [ -r /usr/share/edict/edict ]; then
    sh "$top/bench/edict_to_tab.sh" "$work/edict"
fi
# The same EDICT text as one large file, to compare with the files it is split in.
if [ ! -d "$work/edict-one/dic" ] && [ -d "$work/edict/dic" ]; then
    mkdir -p "$work/edict-one/dic"
    cat "$work"/edict/dic/edict/*.txt >"$work/edict-one/dic/edict.txt"
fi
[ -d "$work/small-1000000/dic" ] || "$build/bench/gen_dictionary" --small-files "$work/small-1000000" 1000000 >/dev/null
# The EDICT lists saved as UTF-8, as a Linux editor would: their load against the CP932 lists'.
if [ ! -d "$work/edict-utf8/dic" ] && [ -d "$work/edict/dic" ]; then
    mkdir -p "$work/edict-utf8/dic/edict"
    for f in "$work"/edict/dic/edict/*.txt; do
        iconv -f CP932 -t UTF-8 "$f" >"$work/edict-utf8/dic/edict/${f##*/}"
    done
fi

now() { date +%s%N; }
# median and min of a list of numbers on stdin
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
med() { echo "$@" | tr ' ' '\n' | median; }
# The dictionary folders of a tree, as arguments (only those present).
folders() {
    for sub in dic dic_ext; do
        [ -d "$1/$sub" ] && echo "$1/$sub"
    done
}
# Builds are told apart in variable names by their place in $builds.
index() {
    i=0
    for b in $builds; do
        [ "$b" = "$1" ] && { echo "$i"; return; }
        i=$((i + 1))
    done
}
put() { eval "v_$1_$2=\$3"; }
got() { eval "echo \"\${v_$1_$2:-}\""; }

if [ -n "$compare" ]; then
    row() { printf '%-44s %-14s %20s %20s %22s %10s\n' "$1" "$2" "$3" "$4" "$5" "$6"; }
else
    row() { printf '%-44s %-14s %20s %22s %10s\n' "$1" "$2" "$3" "$5" "$6"; }
fi
printf '%s\n' "Terms: partial search 肺 (2 bytes) and 血栓 (4 bytes); full text 血栓 (CP932) and zqxjv."
printf '%s\n' "Ostrel bench table ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, median of $runs runs, the references' too)"
printf '%s\n' "Ostrel: $build$([ -z "$compare" ] || echo "; compared: $compare"); ratios are this build's"
row "measurement" "tree" "Ostrel" "compared" "reference" "ratio"
row "-----------" "----" "------" "--------" "---------" "-----"

scaling=""
edictLoad=""
for tree in dict-100000 dict-1000000 edict edict-utf8 edict-one short-1000000 small-1000000 dict-2000000; do
    folder="$work/$tree"
    [ -d "$folder/dic" ] || continue
    # shellcheck disable=SC2046
    bytes=$(du -sb --apparent-size $(folders "$folder") | awk '{ s += $1 } END { print s }')
    mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')

    # The load, each run a fresh process as at start-up (page cache warm), the builds taking turns.
    for b in $builds; do "$b/tools/inspect/ostrel-inspect" stats "$folder" >/dev/null; done
    for r in $(seq "$runs"); do
        for b in $builds; do
            k=$(index "$b")
            stats=$("$b/tools/inspect/ostrel-inspect" stats "$folder")
            put loads "$k" "$(got loads "$k") $(echo "$stats" | sed -n 's/^load_ms: //p')"
            put rss "$k" "$(echo "$stats" | sed -n 's/^peak_rss_kb: //p')"
            entries=$(echo "$stats" | sed -n 's/^entries: //p')
        done
    done
    for b in $builds; do
        k=$(index "$b")
        put load "$k" "$(med $(got loads "$k"))"
        put loads "$k" ""
    done
    cats=""
    for r in $(seq "$runs"); do
        s=$(now)
        # shellcheck disable=SC2046
        find $(folders "$folder") -type f -exec cat {} + >/dev/null
        cats="$cats $(( ($(now) - s) / 1000 ))"
    done
    cat_ms=$(echo $cats | tr ' ' '\n' | median | awk '{ printf "%.1f", $1 / 1000 }')
    load=$(got load 0)
    scaling="$scaling $tree:$entries:$load"
    if [ "$tree" = dict-2000000 ]; then
        continue # only the load, for the scaling line
    fi

    for b in $builds; do
        put out "$(index "$b")" "$("$b/bench/table_bench" "$folder" 血栓 zqxjv)"
    done
    # get NAME [BUILD_INDEX]: a figure of table_bench
    get() { got out "${2:-0}" | sed -n "s/^$1 //p" | cut -d' ' -f1; }
    # both NAME: this build's figure, and the compared build's
    both() { echo "$(get "$1" 0)"; echo "$(get "$1" 1)"; }
    readloop=$(get read_loop_ms)
    mbs() { awk -v b="$mb" -v t="$1" 'BEGIN { if (t != "") printf "%.0f ms %.0f MB/s", t, b / t * 1000 }'; }
    row "load (MB/s) vs cat" "$tree" "$(mbs "$load")" "$(mbs "$(got load 1)")" \
        "$cat_ms ms" "$(awk -v a="$load" -v b="$cat_ms" 'BEGIN { printf "%.1fx", a / b }')"
    row "load vs read() loop" "$tree" "$load ms" "$(got load 1)${compare:+ ms}" "$readloop ms" \
        "$(awk -v a="$load" -v b="$readloop" 'BEGIN { printf "%.1fx", a / b }')"
    floor=$(get floor_ms)
    row "load vs multi-core floor ($(get floor_threads) threads)" "$tree" "$load ms" "" "$floor ms <= 2.5x" \
        "$(awk -v a="$load" -v b="$floor" 'BEGIN { printf "%.1fx", a / b }')"
    [ "$tree" = edict ] && edictLoad=$load
    if [ "$tree" = edict-utf8 ]; then
        # The same entries as the CP932 lists (dump --raw is the same), so only the load is timed.
        [ -z "$edictLoad" ] || row "UTF-8 files vs the same text in CP932" "$tree" "$load ms" \
            "$(got load 1)${compare:+ ms}" "$edictLoad ms <= 1.5x" \
            "$(awk -v a="$load" -v b="$edictLoad" 'BEGIN { printf "%.2fx", a / b }')"
        continue
    fi
    if [ "$tree" = edict-one ] && [ -n "$edictLoad" ]; then
        row "one large file vs the same text in files" "$tree" "$load ms" "" "$edictLoad ms <= 1.3x" \
            "$(awk -v a="$load" -v b="$edictLoad" 'BEGIN { printf "%.2fx", a / b }')"
    fi
    # The peak after every search of table_bench, which also covers the title sort and its packing.
    for k in 0 1; do
        peak=$(get peak_rss_kb "$k")
        rss=$(got rss "$k")
        { [ -n "$peak" ] && [ -n "$rss" ] && [ "$peak" -gt "$rss" ]; } || peak=$rss
        put peak "$k" "$peak"
    done
    mib() { awk -v k="$1" 'BEGIN { if (k != "") printf "%.0f MB", k * 1024 / 1e6 }'; }
    row "peak RSS vs input ($mb MB)" "$tree" "$(mib "$(got peak 0)")" "$(mib "$(got peak 1)")" \
        "$(awk -v b="$mb" 'BEGIN { printf "<= %.0f MB", 2 * b + 32 }')" \
        "$(awk -v k="$(got peak 0)" -v b="$bytes" 'BEGIN { printf "%.2fx", k * 1024 / b }')"
    ms() { [ -z "$1" ] || echo "$1 ms"; }
    row "title order ready after load" "$tree" "$(ms "$(get title_order_wait_ms)")" \
        "$(ms "$(get title_order_wait_ms 1)")" "(in background)" ""
    row "first keystroke (sorted list swapped in)" "$tree" "$(ms "$(get first_keystroke_ms)")" \
        "$(ms "$(get first_keystroke_ms 1)")" "< 1 ms" ""
    keys() { [ -z "$(get keystroke_p50_ms "$1")" ] || echo "$(get keystroke_p50_ms "$1")/$(get keystroke_p99_ms "$1")/$(get keystroke_max_ms "$1")"; }
    row "keystroke p50/p99/max (no window)" "$tree" "$(keys 0)" "$(keys 1)" "" ""
    for k in 1 2; do
        label=$([ $k = 1 ] && echo "1 char, 2 bytes" || echo "2 chars, 4 bytes")
        row "partial search $label" "$tree" "$(ms "$(get partial_${k}_ms)")" "$(ms "$(get partial_${k}_ms 1)")" \
            "find $(get partial_${k}_find_ms) ms" \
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
            rgms=$(echo $rgs | tr ' ' '\n' | median | awk '{ printf "%.1f", $1 / 1000 }')
        fi
        ft=$(get fulltext_${k}_ms)
        name=$([ "$term" = zqxjv ] && echo "ASCII zqxjv" || echo "JP 2 chars")
        row "full text $name vs rg -j0" "$tree" "$ft ms" "$(ms "$(get fulltext_${k}_ms 1)")" "rg $rgms ms" \
            "$(awk -v a="$ft" -v b="$rgms" 'BEGIN { if (b + 0 > 0) printf "%.2fx", a / b }')"
        row "full text $name vs find pass" "$tree" "$ft ms" "$(ms "$(get fulltext_${k}_ms 1)")" \
            "find $(get fulltext_${k}_find_ms) ms" \
            "$(awk -v a="$ft" -v b="$(get fulltext_${k}_find_ms)" 'BEGIN { printf "%.2fx", a / b }')"
        k=$((k + 1))
    done

    # The window (offscreen): start of main to the window shown, the first key typed as it shows, and
    # keystrokes through the whole window.
    if { [ "$tree" = edict ] || [ "$tree" = dict-1000000 ]; }; then
        for r in $(seq 3); do
            for b in $builds; do
                [ -x "$b/bench/window_bench" ] || continue
                k=$(index "$b")
                w=$("$b/bench/window_bench" "$folder" 2>/dev/null)
                put starts "$k" "$(got starts "$k") $(echo "$w" | sed -n 's/^start of main to window shown: \([0-9]*\) ms.*/\1/p')"
                put firsts "$k" "$(got firsts "$k") $(echo "$w" | sed -n 's/^first keystroke (typed as the window shows): \([0-9.]*\) ms.*/\1/p')"
                put p99s "$k" "$(got p99s "$k") $(echo "$w" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')"
                put maxes "$k" "$(got maxes "$k") $(echo "$w" | sed -n 's/.*max \([0-9.]*\) ms.*/\1/p')"
            done
        done
        figure() { v=$(got "$1" "$2"); [ -z "$v" ] || echo "$(med $v) ms"; }
        row "start to window (median of 3)" "$tree" "$(figure starts 0)" "$(figure starts 1)" "<= 200 ms" ""
        row "first key as the window shows (median of 3)" "$tree" "$(figure firsts 0)" "$(figure firsts 1)" "< 16 ms" ""
        row "window keystroke p99 (median of 3)" "$tree" "$(figure p99s 0)" "$(figure p99s 1)" "< 16 ms" ""
        row "window keystroke worst (median of 3)" "$tree" "$(figure maxes 0)" "$(figure maxes 1)" "< 25 ms" ""
        for k in 0 1; do put starts $k ""; put firsts $k ""; put p99s $k ""; put maxes $k ""; done
    fi
done

# The folded searches, all five search options on, on the tree of 1,000,000 entries: table_bench --fold
# against the same process with every option off, the two taking turns RUNS times; medians. This build only.
folder="$work/dict-1000000"
if [ -d "$folder/dic" ]; then
    off=""
    on=""
    for r in $(seq "$runs"); do
        off="$off
$("$build/bench/table_bench" --fold "" "$folder" 血栓 zqxjv)"
        on="$on
$("$build/bench/table_bench" --fold kana,width,case,marks,kanji "$folder" 血栓 zqxjv)"
    done
    # fmed OUTPUT NAME: the median of NAME over the runs
    fmed() { echo "$1" | sed -n "s/^$2 //p" | median; }
    # fold_row LABEL NAME [OFF_NAME] [TARGET]: NAME folded beside OFF_NAME (NAME by default) with every option off
    fold_row() {
        a=$(fmed "$on" "$2")
        b=$(fmed "$off" "${3:-$2}")
        row "$1" dict-1000000 "$a ms" "" "$b ms${4:+, $4}" \
            "$(awk -v a="$a" -v b="$b" 'BEGIN { if (b + 0 > 0) printf "%.2fx", a / b }')"
    }
    row "folded keys ready after load (all options)" dict-1000000 "$(fmed "$on" fold_keys_wait_ms) ms" "" \
        "<= 150 ms" ""
    fold_row "first key as the load returns, folded" fold_first_keystroke_ms
    fold_row "keystroke p50, folded vs exact" fold_keystroke_p50_ms "" "<= 2x"
    fold_row "keystroke p99, folded vs exact" fold_keystroke_p99_ms "" "<= 2x"
    fold_row "keystroke worst, folded vs exact" fold_keystroke_max_ms "" "< 2 ms"
    fold_row "keystroke in hiragana p50, folded vs exact" fold_kana_keystroke_p50_ms fold_keystroke_p50_ms \
        "<= 2x"
    fold_row "keystroke in hiragana p99, folded vs exact" fold_kana_keystroke_p99_ms fold_keystroke_p99_ms \
        "<= 2x"
    fold_row "partial search 1 char, folded vs exact" fold_partial_1_ms "" "<= 2x"
    fold_row "partial search 2 chars, folded vs exact" fold_partial_2_ms "" "<= 2x"
    fold_row "partial ぎ folded vs ギ exact (same titles)" fold_partial_kana_ms fold_partial_katakana_ms "<= 2x"
    fold_row "full text JP 2 chars, folded vs exact" fold_fulltext_0_ms "" "<= 2x"
    fold_row "full text ASCII zqxjv, folded vs exact" fold_fulltext_1_ms "" "<= 2x"
    a=$(fmed "$on" fold_peak_rss_kb)
    b=$(fmed "$off" fold_peak_rss_kb)
    row "peak RSS folded vs every option off" dict-1000000 "$(mib "$a")" "" "$(mib "$b"), <= 1.25x" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN { if (b + 0 > 0) printf "%.2fx", a / b }')"
fi

# The real window on an X server (Xvfb), the builds taking turns: start to the window's map on trees of
# many files, the first key typed the moment it shows, and opening large contents with their marks
# (painted after, longest stall of the main thread after, busy until). Needs Xvfb and bench/xprobe.
if command -v Xvfb >/dev/null 2>&1 && [ -x "$build/bench/xprobe" ]; then
    [ -d "$work/small-1000000/dic" ] || "$build/bench/gen_dictionary" --small-files "$work/small-1000000" 1000000 >/dev/null
    [ -d "$work/content-6mb/dic" ] || sh "$top/bench/gen_bigcontent.sh" "$work/content-6mb" 6000000
    [ -d "$work/content-1mb/dic" ] || sh "$top/bench/gen_bigcontent.sh" "$work/content-1mb" 1000000
    display=:$((90 + $$ % 9))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    # run BUILD TREE XPROBE-OPTIONS...: the probe's figures for `ostrel` on TREE
    run() {
        b=$1 tree=$2
        shift 2
        ini=$(mktemp -u)
        DISPLAY=$display "$b/bench/xprobe" "$@" -- "$b/app/ostrel" --folder "$work/$tree" --settings "$ini" 2>/dev/null || true
        rm -f "$ini" "$ini.lock"
    }
    pick() { sed -n "s/^$1 //p"; }
    for tree in small-1000000 dict-1000000 edict; do
        [ -d "$work/$tree/dic" ] || continue
        for b in $builds; do
            k=$(index "$b")
            put maps "$k" ""
            put firsts "$k" ""
        done
        for r in $(seq 3); do
            for b in $builds; do
                k=$(index "$b")
                out=$(run "$b" "$tree" --keys '\t\t\t\t\ta' --settle 0 --key-gap 1 --watch 500)
                put maps "$k" "$(got maps "$k") $(echo "$out" | pick map_ms)"
                put firsts "$k" "$(got firsts "$k") $(echo "$out" | pick key_5_paint_ms)"
            done
        done
        figure() { v=$(got "$1" "$2"); [ -z "$v" ] || echo "$(med $v) ms"; }
        row "start to window mapped (Xvfb, median of 3)" "$tree" "$(figure maps 0)" "$(figure maps 1)" "<= 200 ms" ""
        row "first key as it shows, to its paint (Xvfb)" "$tree" "$(figure firsts 0)" "$(figure firsts 1)" "< 16 ms" ""
    done
    for tree in content-1mb content-6mb; do
        for b in $builds; do
            k=$(index "$b")
            out=$(run "$b" "$tree" --keys '\t\t\t\t\tbigcontent' --watch 5000)
            put paint "$k" "$(echo "$out" | pick last_key_first_paint_ms)"
            put stall "$k" "$(echo "$out" | pick ping_max_ms)"
            put busy "$k" "$(echo "$out" | pick busy_until_ms)"
        done
        target=$([ "$tree" = content-6mb ] && echo "<= 100 ms" || echo "<= 30 ms")
        row "open the content: painted after (Xvfb)" "$tree" "$(ms "$(got paint 0)")" "$(ms "$(got paint 1)")" "$target" ""
        row "... longest main-thread stall after the key" "$tree" "$(ms "$(got stall 0)")" "$(ms "$(got stall 1)")" "<= 16 ms" ""
        row "... main thread busy until" "$tree" "$(ms "$(got busy 0)")" "$(ms "$(got busy 1)")" "" ""
    done
    kill "$xvfb" 2>/dev/null || true
fi

# Scaling: load time per entry of the generated trees.
echo "$scaling" | tr ' ' '\n' | grep '^dict-' | awk -F: '{ printf "scaling: %s %d entries %d ms = %.2f us/entry\n", $1, $2, $3, $3 * 1000 / $2 }'
