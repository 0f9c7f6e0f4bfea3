#!/usr/bin/env bash
# Every DLL that a shipped program or DLL imports is either shipped in the folder or is
# part of Windows itself. Wine brings builtin copies of many libraries that a clean
# Windows lacks (zlib1.dll among them), so a program that starts under wine can still
# fail to start on Windows: reading the import tables is the only check that sees it.
#
#   packaging/windows/import_check.sh FOLDER|PACKAGE.zip
#
# Prints each missing import with the file that needs it and ends with status 1 when
# there is one.
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 FOLDER|PACKAGE.zip" >&2
    exit 2
fi
objdump=x86_64-w64-mingw32-objdump
folder="$1"
if [[ -f "$1" ]]; then
    work="$(mktemp -d /tmp/quorb-import-check.XXXXXX)"
    trap 'rm -rf "$work"' EXIT
    unzip -q "$1" -d "$work"
    # A zip made by CPack holds one folder with the programs.
    folder="$(dirname "$(find "$work" -iname 'QUORB_Encryptor.exe' -print -quit)")"
fi

# The DLLs every supported Windows (10 and 11, x64) has in System32, in lower case.
# api-ms-win-* and ext-ms-win-* are API sets, which the loader maps to system DLLs.
system_dlls="
advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
d3d12.dll d3d9.dll dbghelp.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll gdiplus.dll imm32.dll
iphlpapi.dll kernel32.dll mpr.dll msimg32.dll msvcrt.dll ncrypt.dll netapi32.dll ntdll.dll
ole32.dll oleacc.dll oleaut32.dll opengl32.dll powrprof.dll propsys.dll psapi.dll rpcrt4.dll
secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll ucrtbase.dll user32.dll userenv.dll
uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll
"
is_system() {
    local name="$1"
    [[ "$name" == api-ms-win-* || "$name" == ext-ms-win-* ]] && return 0
    grep -qwF -- "$name" <<<"$system_dlls"
}

shipped="$(find "$folder" -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.com' \) |
    sort)"
[[ -n "$shipped" ]] || {
    echo "import check: no program or DLL in $folder" >&2
    exit 1
}
# Windows finds a DLL beside the program first, also for a plugin in a subfolder.
beside="$(find "$folder" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n' |
    tr '[:upper:]' '[:lower:]')"
missing=0
checked=0
while IFS= read -r file; do
    checked=$((checked + 1))
    own="$(find "$(dirname "$file")" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n' |
        tr '[:upper:]' '[:lower:]')"
    imports="$($objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        tr '[:upper:]' '[:lower:]' | sort -u)"
    for import in $imports; do
        is_system "$import" && continue
        grep -qxF -- "$import" <<<"$beside"$'\n'"$own" && continue
        echo "import check: ${file#"$folder"/} needs $import, which is neither shipped nor part of Windows" >&2
        missing=1
    done
done <<<"$shipped"
if [[ $missing -ne 0 ]]; then
    exit 1
fi
echo "import check: every import of the $checked programs and DLLs is shipped or part of Windows"
