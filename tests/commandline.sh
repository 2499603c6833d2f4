#!/bin/sh
# The command lines of the two programs as a terminal user meets them, without a display:
#   commandline.sh OSTREL OSTREL_INSPECT
# --help and --version print to standard output and end with 0, --help-all lists Qt's options and ends,
# Qt's own options are accepted, and a mistake prints the usage to standard error and ends with 2.
set -u
ostrel=$1
inspect=$2
failures=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# expect STATUS STDOUT-PATTERN STDERR-PATTERN COMMAND...: a pattern "-" wants the stream empty.
expect() {
    status=$1 stdout=$2 stderr=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$out" 2>"$err"
    got=$?
    problem=""
    [ "$got" -eq "$status" ] || problem="status $got, not $status"
    for stream in stdout stderr; do
        eval "pattern=\$$stream"
        file=$out
        [ "$stream" = stderr ] && file=$err
        if [ "$pattern" = - ]; then
            [ -s "$file" ] && problem="$problem; $stream not empty"
        elif ! grep -qE -- "$pattern" "$file"; then
            problem="$problem; $stream lacks /$pattern/"
        fi
    done
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAIL: $*: $problem"
        sed 's/^/  out: /' "$out" | head -5
        sed 's/^/  err: /' "$err" | head -5
    else
        echo "ok: $*"
    fi
}

expect 0 '^Usage: ostrel \[options\] \[TEXT\]$' - "$ostrel" --help
expect 0 '--selection' - "$ostrel" -h
expect 0 '^  -platform <name\[:options\]>' - "$ostrel" --help-all
expect 0 '^Ostrel 2\.30$' - "$ostrel" --version
expect 0 '^Ostrel 2\.30$' - "$ostrel" -platform offscreen -style fusion -reverse --version
expect 0 '^Ostrel 2\.30$' - "$ostrel" -style=fusion -qwindowgeometry 800x600+0+0 --version
expect 2 - 'Unknown option' "$ostrel" --no-such-option
expect 2 - 'takes no TEXT' "$ostrel" --selection word

expect 0 '^usage: ostrel-inspect COMMAND' - "$inspect" --help
expect 0 '^ostrel-inspect 2\.30$' - "$inspect" --version
expect 2 - '^usage: ostrel-inspect' "$inspect"
expect 2 - '^usage: ostrel-inspect' "$inspect" no-such-command
expect 2 - '^usage: ostrel-inspect' "$inspect" --help extra

echo "$failures failed"
[ "$failures" -eq 0 ]
