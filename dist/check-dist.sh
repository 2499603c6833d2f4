#!/bin/sh
# Checks of the installed form of Ostrel, run by CTest:
#   check-dist.sh desktop FILE           desktop-file-validate finds nothing to say about FILE
#   check-dist.sh metainfo FILE          appstreamcli validates FILE without the network, pedantic notes
#                                        included
#   check-dist.sh man PAGE...            man renders each page without a warning
#   check-dist.sh install BUILD SOURCE [CMAKE]
#                                        the install rules of BUILD put exactly Ostrel's files under /usr
# Exit 77 (reported by CTest as skipped) when the tool a check needs is not installed.
set -eu

need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "$1 is not installed: skipped"
        exit 77
    fi
}

# Runs a checker and fails on any output, not only on its exit code: desktop-file-validate exits 0 after
# warnings and hints, and a hint (an entry shown twice in the menu) is a fault worth catching.
quiet() {
    out=$("$@" 2>&1) || { printf '%s\n' "$out"; return 1; }
    [ -z "$out" ] || { printf '%s\n' "$out"; return 1; }
}

mode=$1
shift
case "$mode" in
desktop)
    need desktop-file-validate
    quiet desktop-file-validate "$1"
    ;;
metainfo)
    need appstreamcli
    # Its closing line says whether it passed; any tag (E, W, I or a pedantic P) fails the check.
    out=$(appstreamcli validate --pedantic --no-net "$1" 2>&1) || { printf '%s\n' "$out"; exit 1; }
    if printf '%s\n' "$out" | grep -q '^[EWIP]: '; then
        printf '%s\n' "$out"
        exit 1
    fi
    ;;
man)
    need man
    for page in "$@"; do
        # Lintian's own check: groff's warnings on a UTF-8 page rendered at 80 columns.
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { printf '%s: %s\n' "$page" "$warnings"; exit 1; }
    done
    ;;
install)
    build=$1
    source=$2
    cmake=${3:-cmake}
    dest=$(mktemp -d)
    trap 'rm -rf "$dest"' EXIT
    DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr >/dev/null
    usr="$dest/usr"

    expected=$(mktemp)
    actual=$(mktemp)
    trap 'rm -rf "$dest" "$expected" "$actual"' EXIT
    {
        printf '%s\n' bin/ostrel bin/ostrel-inspect \
            share/applications/io.github.ostrel.ostrel.desktop \
            share/icons/hicolor/scalable/apps/ostrel.svg \
            share/man/man1/ostrel-inspect.1.gz share/man/man1/ostrel.1.gz \
            share/metainfo/io.github.ostrel.ostrel.metainfo.xml
        (cd "$source/sample" && find . -type f | sed 's|^\./|share/ostrel/sample/|')
    } | LC_ALL=C sort >"$expected"
    (cd "$usr" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort >"$actual"
    if ! diff -u "$expected" "$actual"; then
        echo "the install tree differs from the expected files (- missing, + unexpected)"
        exit 1
    fi
    for program in ostrel ostrel-inspect; do
        [ -x "$usr/bin/$program" ] || { echo "$program is not executable"; exit 1; }
    done
    # The installed sample is a whole dictionary folder: the installed tool reads it as the source one.
    "$usr/bin/ostrel-inspect" dump --raw "$usr/share/ostrel/sample" >"$actual"
    "$usr/bin/ostrel-inspect" dump --raw "$source/sample" >"$expected"
    # The dump names files relative to the folder, so the two agree unless the copy lost a file or a byte.
    cmp -s "$expected" "$actual" || { echo "the installed sample reads differently"; exit 1; }
    grep -q . "$actual" || { echo "the installed sample reads as empty"; exit 1; }
    for page in "$usr"/share/man/man1/*.gz; do
        gzip -t "$page"
    done
    if command -v appstreamcli >/dev/null 2>&1; then
        # Across the tree: the launcher named by the metainfo file is installed beside it.
        appstreamcli validate-tree --no-net "$dest"
    fi
    ;;
*)
    echo "usage: $0 desktop|metainfo|man|install ARGS" >&2
    exit 2
    ;;
esac
