#!/usr/bin/env bash
# The manual pages made of the programs' help: each tells every command and option the help
# does, and the exit statuses.
# Usage: manpages.sh CLI CLI-PAGE.1.gz WINDOW WINDOW-PAGE.1.gz
set -u
failed=0
check()
{
    local program=$1 help=$2 page=$3 text words
    text=$(zcat "$page" | MANWIDTH=200 man -l - 2>/dev/null | col -b) || {
        echo "FAIL: $page cannot be read"
        failed=1
        return
    }
    words=$("$program" "$help" | grep -oE -- '(^|[ ,])--?[A-Za-z][-A-Za-z]*' | tr -d ' ,' | sort -u)
    for word in $words; do
        grep -qF -- "$word" <<<"$text" || {
            echo "FAIL: $page does not tell $word"
            failed=1
        }
    done
    grep -q '^EXIT STATUS' <<<"$text" || [ "$help" = --help ] || {
        echo "FAIL: $page has no EXIT STATUS"
        failed=1
    }
}
check "$1" --help-all "$2"
for command in $("$1" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p'); do
    zcat "$2" | grep -q "^\.SS \"$command " || {
        echo "FAIL: $2 has no section for $command"
        failed=1
    }
done
check "$3" --help "$4"
exit $failed
