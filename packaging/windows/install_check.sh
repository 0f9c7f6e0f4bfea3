#!/usr/bin/env bash
# The installer as a user meets it, in a wine that has never seen it: a silent
# install (/S) for the current user, the installed command line sealing and unsealing
# a file with a Japanese name, then the silent uninstall, after which no program file,
# shortcut or registry entry of ours is left (the user's settings and files stay).
#
#   packaging/windows/install_check.sh QUORB_Encryptor-<version>-win64-setup.exe
set -euo pipefail
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d /tmp/quorb-install.XXXXXX)"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
    echo "install check: $*" >&2
    exit 1
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUORB_Encryptor'

wineboot -i >/dev/null 2>&1
wineserver -w
files_before="$work/before.txt"
(cd "$WINEPREFIX/drive_c" && find . | sort) >"$files_before"

started=$SECONDS
wine "$setup" /S
wineserver -w
echo "silent install: $((SECONDS - started)) s"
installed="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/QUORB Encryptor' -type d | head -n 1)"
[[ -n "$installed" ]] || fail "nothing under %LOCALAPPDATA%\\Programs\\QUORB Encryptor"
for file in QUORB_Encryptor.exe QUORB_Encryptor.com Tallyglass.exe Uninstall.exe Qt6Core.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll libstdc++-6.dll; do
    [[ -f "$installed/$file" ]] || fail "$file was not installed"
done
menu="$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/QUORB Encryptor' -type d | head -n 1)"
[[ -f "$menu/QUORB Encryptor.lnk" && -f "$menu/Tallyglass.lnk" ]] || fail "Start-menu entries missing"
wine reg query "$uninstall_key" /v UninstallString >/dev/null || fail "no entry in installed apps"
echo "installed into $installed, with Start-menu entries and the uninstall entry"
verbs=('HKCU\Software\Classes\*\shell\QUORB_Encryptor.seal'
    'HKCU\Software\Classes\SystemFileAssociations\.png\shell\QUORB_Encryptor.unseal'
    'HKCU\Software\Classes\SystemFileAssociations\.png\shell\Tallyglass.history')
for key in "${verbs[@]}"; do
    wine reg query "$key\command" /ve 2>/dev/null | grep -qF '%1' || fail "no verb $key"
done
# The verbs' words, read from an export (wine's console shows no Japanese).
wine reg export 'HKCU\Software\Classes' "Z:$work/classes.reg" >/dev/null
iconv -f UTF-16 -t UTF-8 "$work/classes.reg" >"$work/classes.txt"
for verb in "QUORB Encryptorで暗号化" "QUORB Encryptorで復号" "Tallyglassで履歴を表示"; do
    grep -qF "\"MUIVerb\"=\"$verb\"" "$work/classes.txt" || fail "no verb named $verb"
done
send_to="$(find "$WINEPREFIX/drive_c/users" -path '*/SendTo/QUORB Encryptor.lnk' | head -n 1)"
[[ -n "$send_to" ]] || fail "no Send to entry"
echo "Explorer: the three verbs and the Send to entry are there"

# The installed command line, as typed in a console: a file with a Japanese name.
name="秘密の報告書.txt"
mkdir -p "$work/files"
head -c 100000 /dev/urandom >"$work/files/$name"
cp "$work/files/$name" "$work/original"
printf '%s' "install check" | wine "$installed/QUORB_Encryptor.com" cli encrypt "Z:$work/files/$name" --user alice >/dev/null ||
    fail "the installed program could not seal"
containers=("$work/files"/*.png)
[[ -f "${containers[0]}" ]] || fail "no container was written"
rm -f "$work/files/$name"
printf '%s' "install check" | wine "$installed/QUORB_Encryptor.com" cli decrypt "Z:${containers[0]}" --user bob >/dev/null ||
    fail "the installed program could not unseal"
# The settings' default keeps a restored file apart from its original's name.
restored="$work/files/${name}_decrypted"
[[ -f "$restored" ]] || restored="$work/files/$name"
cmp -s "$work/original" "$restored" || fail "the unsealed file differs from the original"
echo "installed command line: sealed and unsealed '$name', bytes identical"

wine "$installed/Uninstall.exe" /S
# The uninstaller copies itself and returns at once: wait for the copy to finish.
wineserver -w
# The uninstaller's copy in the temporary folder is removed by a command that waits for
# it to end; wineserver -w waits for that command too.
[[ ! -e "$installed" ]] || fail "the install folder is still there: $(find "$installed")"
[[ ! -e "$menu" ]] || fail "the Start-menu folder is still there"
for key in "$uninstall_key" 'HKCU\Software\Classes\Applications\QUORB_Encryptor.exe' \
    'HKCU\Software\Classes\Applications\Tallyglass.exe' "${verbs[@]}"; do
    if wine reg query "$key" >/dev/null 2>&1; then fail "$key is still in the registry"; fi
done
if wine reg query 'HKCU\Environment' /v Path 2>/dev/null | grep -q "QUORB Encryptor"; then
    fail "the install folder is still on the user's PATH"
fi
# Every file left that was not there before the install is the user's own: the
# settings the program made, which stay unless the user asks otherwise.
left_over() {
    (cd "$WINEPREFIX/drive_c" && find . | sort | comm -13 "$files_before" - |
        grep -vE "$1" || true)
}
left="$(left_over '/AppData/Roaming/QUORB_Encryptor(/|$)')"
[[ -z "$left" ]] || fail "the uninstaller left: $left"
[[ -f "${installed%/Local/Programs/QUORB Encryptor}/Roaming/QUORB_Encryptor/config.ini" ]] ||
    fail "the settings did not stay"
echo "uninstalled: no program file, shortcut, verb or registry entry left; the settings stay"

wine "$setup" /S
wineserver -w
printf '%s' "install check" | wine "$installed/QUORB_Encryptor.com" cli verify-chain "Z:${containers[0]}" --user carol >/dev/null ||
    fail "the installed program could not check the container"
wine "$installed/Uninstall.exe" /S /RemoveSettings
wineserver -w
left="$(left_over '^$')"
[[ -z "$left" ]] || fail "the uninstaller with /RemoveSettings left: $left"
echo "uninstalled with /RemoveSettings: nothing of ours left"
