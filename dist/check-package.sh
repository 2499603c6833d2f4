#!/bin/sh
# Checks of the built Debian package, run by CI after `sh scripts/dev.sh package`:
#   check-package.sh DEB
# Prints lintian's verdict (every tag, pedantic ones included, with its explanation) and fails on an error
# or a warning tag; then validates the launcher and the AppStream file as the package installs them.
set -eu
deb=$1

echo "lintian -EviIL +pedantic $deb"
status=0
out=$(lintian -EviIL +pedantic "$deb" 2>&1) || status=$?
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q '^[EW]: ' || [ "$status" -ne 0 ]; then
    echo "lintian: the package has error or warning tags"
    exit 1
fi
tags=$(printf '%s\n' "$out" | grep -c '^[IPXO]: ' || true)
echo "lintian: no error or warning tag ($tags other tags)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for desktop in "$root"/usr/share/applications/*.desktop; do
    echo "desktop-file-validate ${desktop#"$root"}"
    out=$(desktop-file-validate "$desktop" 2>&1) || { printf '%s\n' "$out"; exit 1; }
    [ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
done
for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
    echo "appstreamcli validate --pedantic --no-net ${metainfo#"$root"}"
    out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || { printf '%s\n' "$out"; exit 1; }
    printf '%s\n' "$out"
    if printf '%s\n' "$out" | grep -q '^[EWIP]: '; then
        exit 1
    fi
done
echo "appstreamcli validate-tree --pedantic --no-net (the installed tree)"
appstreamcli validate-tree --pedantic --no-net "$root"
