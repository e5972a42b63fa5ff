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

# Songs that hold picture events at zero and non-zero delta-times, and one of about 100,000
# bytes, the buffer's size: the corpus has neither.
python3 - "$seeds" <<'PY'
import struct, sys
def song(*tracks):
    out = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), 480)
    for t in tracks:
        out += b"MTrk" + struct.pack(">I", len(t)) + t
    return out
h = bytes.fromhex
picture = h("FF7F0D 437B2100 004B3A5C 782E626D 70")
ts, tempo, end = h("00FF5804 04021808"), h("00FF5103 07A120"), h("00FF2F00")
notes = h("00903C64 60803C00") * 12450
seeds = {
    "pictures-at-zero": song(ts + tempo + b"\0" + picture + b"\0" + picture + end),
    "pictures-later": song(ts + h("40") + picture + h("8360") + picture + h("00903C64 10803C00") + end,
                           h("20") + picture + end),
    "about-100000-bytes": song(ts + tempo + b"\0" + picture + notes + end),
}
for name, data in seeds.items():
    for opt in range(4):
        open(f"{sys.argv[1]}/{name}.{opt}", "wb").write(bytes([opt]) + data)
PY

echo "Fuzzing the edit pass for $seconds seconds..."
build-fuzz/fuzz_editpass -max_total_time="$seconds" -max_len=110000 -print_final_stats=1 \
    "$work" "$seeds" 2>build-fuzz/fuzz.log || { tail -40 build-fuzz/fuzz.log; exit 1; }
grep -E '^stat::number_of_executed_units|^Done' build-fuzz/fuzz.log || true
