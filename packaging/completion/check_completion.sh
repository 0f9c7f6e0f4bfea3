#!/usr/bin/env bash
# Runs the bash completion of QUORB_Encryptor on a few command lines and compares
# what it offers. Usage: check_completion.sh COMPLETION_FILE
set -euo pipefail
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$1"

offers() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _QUORB_Encryptor QUORB_Encryptor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch a.png b.txt
mkdir sub
failed=0
while IFS='|' read -r line expected; do
    got=$(offers "$line")
    if [[ $got != "$expected" ]]; then
        printf 'completion of "%s": got "%s", expected "%s"\n' "$line" "$got" "$expected"
        failed=1
    fi
done <<'TABLE'
QUORB_Encryptor c|cli
QUORB_Encryptor cli |decrypt encrypt sign tallyglass verify-chain verify-sign
QUORB_Encryptor cli --user x ver|verify-chain verify-sign
QUORB_Encryptor cli --mem|--memo
QUORB_Encryptor cli decrypt |a.png sub
QUORB_Encryptor cli --user u verify-chain |a.png sub
QUORB_Encryptor cli tallyglass |a.png sub
QUORB_Encryptor cli encrypt |a.png b.txt sub
QUORB_Encryptor cli --mem m decrypt |a.png sub
QUORB_Encryptor cli decrypt a.png --user |
QUORB_Encryptor cli decrypt a.png |
TABLE
[[ $failed == 0 ]] && echo "bash completion: all lines complete as expected"
exit $failed
