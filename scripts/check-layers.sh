#!/bin/sh
# The core folders stay plain C++: no file under them includes the window (app/), the Qt layer
# (platform/) or a Qt header, and no core library links Qt or those two libraries.
# usage: check-layers.sh SOURCE_DIR CORE_LINKS_FILE
# CORE_LINKS_FILE is written by CMake: one line per core library, its name, a colon and what it links.
set -eu
top=$1
links=$2
status=0

for folder in store lookup links websearch settings; do
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](app/|platform/|Q[A-Za-z0-9_]*(>|/)|qt[a-z0-9_]*/)' \
        "$top/$folder" || true)
    if [ -n "$found" ]; then
        echo "$folder/ includes the window or Qt:"
        echo "$found"
        status=1
    fi
done

# Each core library is checked on its own, so a library reached through another is checked too.
while IFS= read -r line; do
    library=${line%%:*}
    for item in ${line#*:}; do
        case $item in
        *Qt* | *qt* | ostrel_platform | ostrel_app)
            echo "$library links $item"
            status=1
            ;;
        esac
    done
done <"$links"

[ "$status" -eq 0 ] && echo "core libraries: no Qt, no window, no platform layer"
exit "$status"
