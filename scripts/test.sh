#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

# Qt wants a private runtime folder; widget tests use the offscreen platform (set per test).
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# A minute of fuzzing the edit pass on arbitrary bytes (the tests come last, so that their
# summary closes the output).
./scripts/fuzz.sh 60

cd build
ctest --output-on-failure -j2
