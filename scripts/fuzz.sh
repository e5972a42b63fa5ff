#!/usr/bin/env bash
# Builds the edit pass's fuzz target with clang and runs it, seeded with the MIDI corpus.
# usage: scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2

# Seeds: every corpus file, once with each choice of options (the first byte).
seeds="build-fuzz/seeds"
work="build-fuzz/found"
mkdir -p "$seeds" "$work"
if [ -d tests/corpus ]; then
    find tests/corpus -type f -iname '*.mid' | while read -r f; do
        for opt in 0 1 2 3; do
            { printf "\\x$opt"; cat "$f"; } > "$seeds/$(basename "$f").$opt"
        done
    done
fi

echo "Fuzzing the edit pass for $seconds seconds..."
build-fuzz/fuzz_editpass -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    "$work" "$seeds" 2>build-fuzz/fuzz.log || { tail -40 build-fuzz/fuzz.log; exit 1; }
grep -E '^stat::number_of_executed_units|^Done' build-fuzz/fuzz.log || true
