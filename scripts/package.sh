#!/usr/bin/env bash
# Builds the Debian package midiselvarinebmp into build/ and checks it with lintian.
# Install it with: sudo apt-get install ./build/midiselvarinebmp_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests lintian
./scripts/build.sh
(cd build && cpack -G DEB)
lintian --fail-on error build/midiselvarinebmp_*.deb
