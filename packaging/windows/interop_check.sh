#!/usr/bin/env bash
# Containers cross between the Linux and the Windows build (the latter under wine):
# a file sealed by one is unsealed by the other and comes back byte for byte, with a
# Japanese file name and a password with non-ASCII letters. Then both builds' byte-
# identity tables run: with salt, nonce and clock fixed, each build's containers must
# hash to the same recorded digests, so both write identical bytes.
#
#   packaging/windows/interop_check.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
linux_build="$(cd "$1" && pwd)"
windows_build="$(cd "$2" && pwd)"
linux_program="$linux_build/QUORB_Encryptor"
windows_program="$windows_build/QUORB_Encryptor.com"
[[ -f "$windows_program" ]] || windows_program="$windows_build/QUORB_Encryptor.exe"

work="$(mktemp -d /tmp/quorb-interop.XXXXXX)"
export QUORB_WINEPREFIX="$work/wine"
trap 'WINEPREFIX="$QUORB_WINEPREFIX" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows" "$work/appdata"
fail() {
    echo "interop: $*" >&2
    exit 1
}

linux() { APPDATA="$work/appdata" "$linux_program" cli "$@"; }
# The build's own wrapper puts Qt's DLLs within reach of a build with the windows.
wine_run="$windows_build/wine-run.sh"
[[ -x "$wine_run" ]] || wine_run="$here/wine-run.sh"
windows() { "$wine_run" "$windows_program" cli "$@"; }
# Wine sees the Linux file system as drive Z:.
on_z() { echo "Z:$1"; }

round_trip() {
    # $1 seals, $2 unseals; $3 is the password.
    local sealer="$1" opener="$2" password="$3" name="報告書 第2版.bin"
    local from="$work/$sealer" to="$work/$opener"
    rm -rf "${from:?}"/* "${to:?}"/* "$work/original"
    head -c 300001 /dev/urandom >"$from/$name"
    cp "$from/$name" "$work/original"
    local input="$from/$name"
    [[ $sealer == windows ]] && input="$(on_z "$input")"
    printf '%s' "$password" | "$sealer" encrypt "$input" --user alice --memo "interop" >/dev/null ||
        fail "$sealer could not seal"
    local containers=("$from"/*.png)
    [[ -f "${containers[0]}" ]] || fail "$sealer left no container"
    cp "${containers[0]}" "$to/"
    local container="$to/$(basename "${containers[0]}")"
    [[ $opener == windows ]] && container="$(on_z "$container")"
    printf '%s' "$password" | "$opener" decrypt "$container" --user bob >/dev/null ||
        fail "$opener could not unseal what $sealer sealed"
    # The default settings delete the sealed original and keep the restored file
    # apart from its name.
    local restored="$to/${name}_decrypted"
    [[ -f "$restored" ]] || restored="$to/$name"
    cmp -s "$work/original" "$restored" || fail "$opener restored other bytes than $sealer sealed"
    echo "sealed by $sealer, unsealed by $opener with password '$password': identical"
}

round_trip linux windows "correct horse"
round_trip windows linux "correct horse"
round_trip linux windows "pässwörd"
round_trip windows linux "pässwörd"

echo "byte identity, Linux:"
"$linux_build/tests/sealing/sealing_tests" --gtest_filter='SealByteIdentity.*:-*64MiB' --gtest_brief=1
echo "byte identity, Windows:"
"$wine_run" "$windows_build/tests/sealing/sealing_tests.exe" --gtest_filter='SealByteIdentity.*:-*64MiB' --gtest_brief=1
echo "interop: all checks passed"
