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
# Each command's section is one of COMMANDS, not an item of OPTIONS.
zcat "$2" | awk '/^\.SH/ { section = $0 } /^\.SS "[a-z]+ \[options\]/ && section != ".SH COMMANDS" {
        print "FAIL: " $0 " stands under " section; bad = 1 } END { exit bad }' || failed=1
for page in "$2" "$4"; do
    text=$(zcat "$page" | MANWIDTH=80 man -l - 2>/dev/null | col -b)
    # No word is broken across lines, the programs' names least of all.
    if grep -qE '[[:alpha:]](-|‐)$' <<<"$text"; then
        echo "FAIL: $page breaks a word: $(grep -E '[[:alpha:]](-|‐)$' <<<"$text" | head -1)"
        failed=1
    fi
    for section in FILES ENVIRONMENT; do
        grep -q "^$section" <<<"$text" || { echo "FAIL: $page has no $section"; failed=1; }
    done
done
grep -q '^SIGNALS' <<<"$(zcat "$2" | MANWIDTH=80 man -l - 2>/dev/null | col -b)" ||
    { echo "FAIL: $2 has no SIGNALS"; failed=1; }
exit $failed
