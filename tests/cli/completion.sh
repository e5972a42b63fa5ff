#!/usr/bin/env bash
# The twin's bash completion as bash runs it: what a half-typed line offers.
# Usage: completion.sh CLI COMPLETION-SCRIPT
set -u
cli=$(realpath "$1")
script=$2
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
    echo "bash-completion is not installed (scripts/install-deps.sh --tests installs it)"
    exit 77
fi
source /usr/share/bash-completion/bash_completion
source "$script"
PATH=$(dirname "$cli"):$PATH
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
cd "$here" || exit 1
mkdir -p Pics Songs/Latin
touch Pics/Intro.bmp Pics/notes.txt Songs/Intro.mid Songs/Latin/Samba.mid list.txt

# The words offered for the line "midiselvarinebmp-cli $*", the last word being typed, sorted.
offered()
{
    COMP_WORDS=(midiselvarinebmp-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _midiselvarinebmp_cli midiselvarinebmp-cli "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
expect()
{
    local want=$1
    shift
    local got
    got=$(offered "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: \"midiselvarinebmp-cli $*\" offers \"$got\", not \"$want\""
        failed=1
    fi
}

# Commands, and the options before a command.
expect "check command edit fit help import inspect kit relink template" ""
expect "import inspect" i
expect "--help --help-all --version" --
expect "import inspect" help i
# A command's own options, as its --help lists them; those it no longer shows are not offered.
expect "--at-start --backup --command --dry-run --help --keep-old --no-insert --quiet --tile --version" edit --
expect "--default-picture --drive --dry-run" import --d
expect "--dry-run --help --midi --pictures --quiet --version" template --
expect "--drive --help --pictures --quiet --resolution --stick-root --version" check --
# What an option takes: folders, a BMP picture, a drive letter; nothing to guess for the rest.
expect "Pics Songs" import --pictures ""
expect "Pics Songs" fit a.jpg --to ""
expect "Pics/Intro.bmp" import --default-picture Pics/
expect "I" import --drive i
expect "" edit --command ""
expect "" relink Songs --to ""
# What a command takes: songs, pictures, folders.
expect "Songs/Intro.mid Songs/Latin" edit Songs/
expect "Pics/Intro.bmp" command Pics/
expect "Songs/Latin" check Songs/
expect "Songs/Latin" relink Songs/
exit $failed
