#!/bin/sh
# Converts an EDICT file (EUC-JP, "HEADWORD [READING] /gloss/gloss/" per line) into a dictionary folder
# whose dic holds CP932 tab lists: the headword, a tab, and the rest of the line as the content. The
# lines are split into files of 20,000 so that the tree looks like a real dictionary folder.
# Usage: sh bench/edict_to_tab.sh [EDICT_FILE] OUTDIR   (EDICT: apt-get install edict)
set -eu
if [ $# -eq 1 ]; then
    src=/usr/share/edict/edict
    out=$1
else
    src=$1
    out=$2
fi
[ -r "$src" ] || { echo "edict_to_tab: cannot read $src (apt-get install edict)" >&2; exit 1; }
[ ! -e "$out/dic" ] || { echo "edict_to_tab: $out already holds a dic folder" >&2; exit 2; }
mkdir -p "$out/dic/edict"
# The first space ends the headword. EUC-JP never uses ASCII bytes inside a character, so the split is
# made before the conversion; characters CP932 lacks (JIS X 0212) are dropped.
LC_ALL=C sed 's/ /\t/' "$src" | iconv -c -f EUC-JP -t CP932 | LC_ALL=C split -d -a 3 -l 20000 --additional-suffix=.txt - "$out/dic/edict/edict-"
