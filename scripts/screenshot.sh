#!/bin/sh
# Takes a screenshot of the window on the bundled sample under Xvfb, at a scale factor, to check that the
# layout grows with the desktop's scale and nothing is clipped. Needs xvfb, x11-apps and imagemagick.
# Usage: sh scripts/screenshot.sh [SCALE] [OUT.png] [BUILD_DIR]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
scale=${1:-2}
out=${2:-$PWD/window-scale$scale.png}
build=${3:-$top/build}

# A portable copy in a folder of its own, so that the shot starts from a fresh ost.ini.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/app/ostrel" "$work/"
cp -R "$top/sample/." "$work/"
cd "$work"
QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 3000x2000x24" sh -c '
    ./ostrel & program=$!
    sleep 4
    xwd -root -silent > shot.xwd
    kill "$program"'
# No window manager runs, so the window has no frame: trimming the background leaves the window alone.
convert shot.xwd -trim +repage "$out"
identify "$out"
