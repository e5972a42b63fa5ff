#!/usr/bin/env bash
# Installs what is needed, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo
    echo "Built. This session has no screen, so the window cannot open here."
    echo "Run build/bin/midiselvarinebmp on a desktop, or use the command-line program:"
    echo "  build/bin/midiselvarinebmp-cli --help"
    exit 1
fi
exec build/bin/midiselvarinebmp
