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

packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-qpa-plugins libgl-dev libqt6svg6 fonts-ipafont-gothic poppler-utils"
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
    # A short fuzzing run of the readers and the settings parser where clang is installed (the fuzz
    # targets need its libFuzzer); without clang this step is skipped.
    if command -v clang++ >/dev/null 2>&1 && [ "${OSTREL_SKIP_FUZZ:-0}" != 1 ]; then
        cmake -S "$top" -B "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_BUILD_FUZZ=ON \
            -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_GUI=OFF >/dev/null
        cmake --build "$build-fuzz" -j "$(nproc)" --target readers_fuzz settings_fuzz
        for target in readers_fuzz settings_fuzz; do
            corpus=$(mktemp -d)
            if ! "$build-fuzz/tests/fuzz/$target" -max_total_time=15 -max_len=4096 "$corpus" >"$corpus.log" 2>&1; then
                tail -n 40 "$corpus.log"
                exit 1
            fi
            echo "$target: $(tail -n 1 "$corpus.log")"
            rm -rf "$corpus" "$corpus.log"
        done
    fi
    exit
fi

# The program folder is the folder of the executable, so the sample folders are copied beside it; the
# settings file (ost.ini) goes to the folder Ostrel is started from, here that one too.
cp -R "$top/sample/." "$build/app/"
cd "$build/app"
exec ./ostrel
