#!/usr/bin/env bash
# Fails when a C or C++ file under src, tests, bench or fuzz differs from what clang-format 14
# makes of it with the root .clang-format, and names each such file. Other versions format a
# few constructs differently, so the check insists on 14.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-}
if [[ -z $format ]]; then
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" >/dev/null; then
            format=$candidate
            break
        fi
    done
fi
if [[ -z $format ]] || ! "$format" --version | grep -q 'version 14\.'; then
    echo "check_format: clang-format 14 is needed (Debian 12: apt-get install clang-format)" >&2
    exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- 'src/*' 'tests/*' 'bench/*' 'fuzz/*' |
        grep -E '\.(c|h|cc|cpp|hpp)$')
else
    mapfile -t files < <(find src tests bench fuzz -type f \
        \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.hpp' \) | sort)
fi

# One run over all files; each difference is reported as "FILE:LINE:COL: error: ...".
mapfile -t unformatted < <("$format" --style=file --dry-run -Werror "${files[@]}" 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [[ ${#unformatted[@]} -gt 0 ]]; then
    echo "check_format: ${#unformatted[@]} of ${#files[@]} files need clang-format -i:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check_format: ${#files[@]} files formatted"
