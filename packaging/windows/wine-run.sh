#!/usr/bin/env bash
# Runs a Windows program under wine for the cross build's tests: no wine debug chatter,
# a prefix of this build's own (QUORB_WINEPREFIX, else WINEPREFIX, else one under
# /tmp per user), and the mingw runtime DLLs found where Debian installs them.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX="${QUORB_WINEPREFIX:-${WINEPREFIX:-/tmp/quorb-wine-$(id -u)}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
runtime="/usr/lib/gcc/x86_64-w64-mingw32/12-posix;/usr/x86_64-w64-mingw32/lib"
export WINEPATH="${QUORB_WINEPATH:+$QUORB_WINEPATH;}$runtime"
exec wine "$@"
