#!/bin/sh
# Writes a program folder whose dic holds one text content of about SIZE bytes under the title
# "bigcontent" (ASCII lines of words, some of them the names of the 2,000 files of its auto_link folder,
# so the content box marks them), for the window rows of run_table.sh.
# Usage: sh bench/gen_bigcontent.sh OUTDIR SIZE
set -eu
out=$1
size=$2
[ ! -e "$out/dic" ] || { echo "gen_bigcontent: $out already holds a dic folder" >&2; exit 2; }
mkdir -p "$out/dic" "$out/auto_link"
i=0
while [ "$i" -lt 2000 ]; do
    : >"$out/auto_link/name$i.txt"
    i=$((i + 1))
done
printf 'small\tx\r\nother\ty\r\n' >"$out/dic/list.txt"
awk -v size="$size" 'BEGIN {
    srand(7)
    printf "bigcontent\r\n"
    total = 0
    while (total < size) {
        line = ""
        for (i = 0; i < 12; i++)
            line = line (rand() < 0.3 ? sprintf("name%d", int(rand() * 2000)) : sprintf("word%d", int(rand() * 5000))) " "
        line = line "\r\n"
        printf "%s", line
        total += length(line)
    }
}' >"$out/dic/big.txt"
