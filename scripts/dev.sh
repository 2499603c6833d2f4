#!/bin/sh
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs Ostrel on the bundled
# sample ("run") or every test ("test"). Safe to run again; it only installs packages that are absent.
set -eu

mode=${1:-}
case "$mode" in
run|test) ;;
*) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"

packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

if [ "$mode" = test ]; then
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    exit
fi

# The program folder is the folder of the executable, so the sample folders are copied beside it.
cp -R "$top/sample/." "$build/tools/inspect/"
exec "$build/tools/inspect/ostrel-inspect" dump "$build/tools/inspect"
