#!/usr/bin/env bash
# Builds the Debian package from a finished build, installs it, uses the installed
# programs and files as a user would, runs Debian's checkers on them, and removes
# the package again. Needs root and: cpack, apt-get, dpkg-dev, desktop-file-utils,
# appstream, lintian, man-db, file, bash-completion, xvfb.
# Usage: packaging/check_package.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail

source_folder=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_folder/build}" && pwd)
package=quorb-encryptor

step() { printf '\n== %s\n' "$*"; }
installed() { [[ $(dpkg-query -W -f '${Status}' "$package" 2>/dev/null || true) == *"ok installed" ]]; }
fail() {
    printf 'check_package: %s\n' "$*" >&2
    exit 1
}

if installed; then
    fail "$package is installed already; remove it first, this check removes it at its end"
fi

step "cpack -G DEB"
cd "$build"
rm -f "$package"_*.deb
cpack -G DEB
debs=("$package"_*.deb)
deb=$build/${debs[0]}
dpkg-deb --info "$deb"

work=$(mktemp -d)
cleanup() {
    if installed; then
        apt-get remove -y "$package" >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "apt-get install"
apt-get install -y -q "$deb"
[[ $(command -v QUORB_Encryptor) == /usr/bin/QUORB_Encryptor ]] || fail "QUORB_Encryptor is not on the path"
[[ $(command -v Tallyglass) == /usr/bin/Tallyglass ]] || fail "Tallyglass is not on the path"

step "the installed command line: seal, check, unseal"
cd "$work"
export APPDATA=$work/appdata
head -c 300000 /dev/urandom >report.bin
expected=$(sha256sum <report.bin | cut -d' ' -f1)
printf '%s' 'correct horse' | QUORB_Encryptor cli encrypt report.bin --user alice --memo "package check"
[[ -f report.png && ! -e report.bin ]] || fail "seal did not make report.png (and delete its input)"
verdict=$(QUORB_Encryptor cli verify-chain report.png --user bob)
[[ $verdict == "ブロックチェーンは整合しています。" ]] || fail "verify-chain said: $verdict"
printf '%s\n' 'correct horse' | QUORB_Encryptor cli decrypt report.png --user bob
[[ $(sha256sum <report.bin_decrypted | cut -d' ' -f1) == "$expected" ]] || fail "unsealed bytes differ"
QUORB_Encryptor cli tallyglass report.png --user carol >history.json
records=$(grep -c '"operation_type"' history.json)
[[ $records == 2 ]] || fail "the history holds $records records, not 2"
[[ -f appdata/QUORB_Encryptor/config.ini ]] || fail "no settings file under APPDATA"

step "the installed windows start with a file (Xvfb)"
for program in Tallyglass QUORB_Encryptor; do
    status=0
    xvfb-run -a timeout 5 "$program" report.png >/dev/null 2>&1 || status=$?
    [[ $status == 124 ]] || fail "$program report.png ended with status $status instead of staying open"
done

step "desktop entries"
desktop-file-validate /usr/share/applications/io.quorb.Encryptor.desktop \
    /usr/share/applications/io.quorb.Tallyglass.desktop

step "AppStream metainfo"
appstreamcli validate --no-net /usr/share/metainfo/io.quorb.Encryptor.metainfo.xml \
    /usr/share/metainfo/io.quorb.Tallyglass.metainfo.xml

step "manual pages"
for page in QUORB_Encryptor Tallyglass; do
    file=/usr/share/man/man1/$page.1.gz
    warnings=$(LANG=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man -l $file: $warnings"
    LANG=C.UTF-8 MANWIDTH=80 man -l "$file" >"$work/$page.txt"
    head -n 12 "$work/$page.txt"
done

step "icons"
for id in io.quorb.Encryptor io.quorb.Tallyglass; do
    for size in 48 256; do
        icon=/usr/share/icons/hicolor/${size}x$size/apps/$id.png
        [[ $(file "$icon") == *"PNG image data, $size x $size,"* ]] || fail "$icon is not a $size px PNG"
    done
    [[ $(file /usr/share/icons/hicolor/scalable/apps/$id.svg) == *SVG* ]] || fail "$id.svg is not an SVG"
done

step "bash completion"
bash "$source_folder/packaging/completion/check_completion.sh" \
    /usr/share/bash-completion/completions/QUORB_Encryptor

step "lintian"
# Fails on errors; every tag it prints is shown.
lintian --allow-root --fail-on error --display-info "$deb"

step "apt-get remove"
cd /
apt-get remove -y -q "$package"
if installed; then
    fail "$package is still installed"
fi
[[ ! -e /usr/bin/QUORB_Encryptor ]] || fail "/usr/bin/QUORB_Encryptor is still there"
printf '\ncheck_package: the package installed, worked and was removed again\n'
