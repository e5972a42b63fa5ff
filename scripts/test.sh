#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/build.sh

# Widget tests use the offscreen platform (set per test).
source scripts/runtime-dir.sh

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer. Leak checking is
# off: Qt keeps some of its allocations for the life of the process.
cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    >/dev/null
cmake --build build-sanitizers -j2
(cd build-sanitizers &&
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)

# A minute of fuzzing the edit pass on arbitrary bytes (the plain tests come last, so that their
# summary closes the output).
./scripts/fuzz.sh 60

cd build
ctest --output-on-failure -j2
