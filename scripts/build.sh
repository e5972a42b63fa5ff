#!/usr/bin/env bash
# Configures and builds into build/; the programs land in build/bin/. Targets named on the
# command line are built alone (scripts/start.sh builds only the two programs).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 ${1:+--target "$@"}
