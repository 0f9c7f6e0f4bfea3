#!/usr/bin/env bash
# Writes a zip again so that two builds of one commit give the same bytes: entries in
# sorted order, every time the commit's (SOURCE_DATE_EPOCH when set), the same modes,
# no extra fields (owner, Unix times).
#
#   packaging/windows/reproducible_zip.sh PACKAGE.zip CLONE
set -euo pipefail
zip_file="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
clone="$2"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$clone" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
work="$(mktemp -d /tmp/quorb-zip.XXXXXX)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip_file" -d "$work/tree"
find "$work/tree" -type d -exec chmod 755 {} +
find "$work/tree" -type f -exec chmod 644 {} +
find "$work/tree" -exec touch -h -d "@$epoch" {} +
rm -f "$zip_file"
# A zip stores local time: UTC makes it the same on every machine.
(cd "$work/tree" && find . -type f | LC_ALL=C sort | sed 's|^\./||' |
    TZ=UTC zip -q -X -D -9 -@ "$zip_file")
