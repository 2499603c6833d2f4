#!/bin/sh
# Writes a dictionary folder of ENTRIES very short tab-list entries (about 30 bytes a line: a katakana
# title with a number, a tab and a few words), the load's worst case per byte.
# Usage: sh bench/gen_short.sh OUTDIR ENTRIES
set -eu
out=$1
n=$2
[ ! -e "$out/dic" ] || { echo "gen_short: $out already holds a dic folder" >&2; exit 2; }
mkdir -p "$out/dic/short"
# Titles are CP932 katakana (0x83 0x40.. 0x83 0x96) followed by a decimal number, so they are distinct
# and Japanese; 10,000 lines a file.
LC_ALL=C awk -v n="$n" -v dir="$out/dic/short" 'BEGIN {
    for (i = 0; i < n; i++) {
        if (i % 10000 == 0) {
            if (file != "")
                close(file)
            file = sprintf("%s/short-%05d.txt", dir, i / 10000)
        }
        a = sprintf("%c%c", 131, 64 + (i * 7) % 86)
        b = sprintf("%c%c", 131, 64 + (i * 13) % 86)
        printf "%s%s%d\t%c%c%c%c %d mg\r\n", a, b, i, 147, 138, 151, 94, i % 500 >> file
    }
}'
