#!/bin/sh
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs Ostrel on the bundled
# sample ("run") or every test ("test"), or builds the Debian package ("package"). Safe to run again; it
# only installs packages that are absent.
set -eu

mode=${1:-}
case "$mode" in
run|test|package) ;;
*) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"

packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libboost1.81-dev libicu-dev qt6-base-dev qt6-qpa-plugins libgl-dev libqt6svg6 fonts-ipafont-gothic qt6-translations-l10n poppler-utils desktop-file-utils appstream"
# The package is built by dpkg-buildpackage with debhelper, and checked by lintian.
[ "$mode" != package ] || packages="$packages build-essential debhelper dpkg-dev lintian"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # On a fresh desktop the unattended upgrades may hold the package lock for minutes: apt-get waits
    # for it (and says so) rather than failing at once.
    echo "dev.sh: installing$missing (waiting up to 10 minutes for the package lock if another installer holds it)"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q \
        --no-install-recommends $missing
fi

if [ "$mode" = package ]; then
    # dpkg-buildpackage builds in a copy of the tree (without .git and the build folders), so the tree
    # itself is never written to; the package and the build's other files land in build-package/.
    package="$top/build-package"
    rm -rf "$package"
    mkdir -p "$package/ostrel"
    tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$package/ostrel" -xf -
    (cd "$package/ostrel" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" dpkg-buildpackage -us -uc -b)
    ls "$package"/ostrel_*.deb
    exit
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

if [ "$mode" = test ]; then
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    # The core's threads (the loaders, the indexing, the background sort) under ThreadSanitizer: a second
    # build of the Qt-free libraries and their tests, where a report fails the test that makes it.
    cmake -S "$top" -B "$build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE_THREAD=ON \
        -DOSTREL_BUILD_GUI=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build-tsan" -j "$(nproc)"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir "$build-tsan" --output-on-failure -j "$(nproc)"
    # The whole suite, the window's tests included, under UndefinedBehaviorSanitizer: a third build, where
    # the first report ends the test that makes it.
    cmake -S "$top" -B "$build-ubsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE_UNDEFINED=ON \
        -DOSTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build-ubsan" -j "$(nproc)"
    UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
        ctest --test-dir "$build-ubsan" --output-on-failure -j "$(nproc)"
    # A short fuzzing run of the readers, the settings parser and the whole core (a dictionary tree, a
    # settings file with link commands, the CP932 helpers) where clang is installed (the fuzz targets need
    # its libFuzzer); without clang this step is skipped.
    if command -v clang++ >/dev/null 2>&1 && [ "${OSTREL_SKIP_FUZZ:-0}" != 1 ]; then
        cmake -S "$top" -B "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_BUILD_FUZZ=ON \
            -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_GUI=OFF >/dev/null
        targets="readers_fuzz settings_fuzz dictionary_fuzz links_fuzz cp932_fuzz"
        # shellcheck disable=SC2086
        cmake --build "$build-fuzz" -j "$(nproc)" --target $targets
        for target in $targets; do
            # The readers and the parser alone get 15 s, the targets of the whole core 10 s each; a target's
            # hand-made seeds (read, never written) start its run.
            seconds=10
            case "$target" in readers_fuzz|settings_fuzz) seconds=15 ;; esac
            corpus=$(mktemp -d)
            set -- "$corpus"
            if [ -d "$top/tests/fuzz/corpus/$target" ]; then
                set -- "$corpus" "$top/tests/fuzz/corpus/$target"
            fi
            if ! "$build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 "$@" >"$corpus.log" 2>&1; then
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
