#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Each step runs even when one before it
# failed; the script ends with each step's result, then the plain tests' summary, and fails if
# any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."

results=()
failures=0
# Runs a step and notes how it went: step NAME COMMAND...
step() {
    local name=$1
    shift
    echo
    echo "=== $name"
    if "$@"; then
        results+=("passed  $name")
    else
        results+=("FAILED  $name (status $?)")
        failures=$((failures + 1))
    fi
}

step "installing the packages" ./scripts/install-deps.sh --tests
step "plain build" ./scripts/build.sh

# Widget tests use the offscreen platform (set per test).
source scripts/runtime-dir.sh

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer. Leak checking is
# off: Qt keeps some of its allocations for the life of the process.
sanitizer_build() {
    cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
        >/dev/null &&
        cmake --build build-sanitizers -j2
}
sanitizer_tests() {
    (cd build-sanitizers &&
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
}
step "sanitizer build" sanitizer_build
step "tests built with the sanitizers" sanitizer_tests

# The tests built with ThreadSanitizer, in a build folder of their own: scripts/tsan.sh says
# which tests it runs.
if [ -f scripts/tsan.sh ]; then
    step "tests built with ThreadSanitizer" bash scripts/tsan.sh
fi

# A minute of fuzzing the edit pass on arbitrary bytes.
step "fuzzing the edit pass" ./scripts/fuzz.sh 60

# The plain tests come last, so that their summary closes the output.
plain_log=$(mktemp)
trap 'rm -f "$plain_log"' EXIT
plain_tests() {
    (cd build && ctest --output-on-failure -j2) | tee "$plain_log"
}
step "plain tests" plain_tests

echo
echo "=== Results"
printf '%s\n' "${results[@]}"
echo
echo "=== The plain tests"
# CTest's summary: from its count of passed tests to its end.
sed -n '/% tests passed/,$p' "$plain_log"
if [ "$failures" -gt 0 ]; then
    echo
    echo "$failures step(s) failed."
    exit 1
fi
