#!/usr/bin/env bash
# Installs what is needed, builds the two programs, and starts the window. A session without a
# screen is told so first, and gets the command-line program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "This session has no screen, so the window cannot open here; building the command-line"
    echo "program, which does the same work, instead."
    ./scripts/install-deps.sh
    ./scripts/build.sh midiselvarinebmp-cli
    echo
    echo "Built. Run build/bin/midiselvarinebmp on a desktop, or here the command-line program:"
    echo "  build/bin/midiselvarinebmp-cli --help"
    exit 1
fi
./scripts/install-deps.sh
./scripts/build.sh midiselvarinebmp midiselvarinebmp-cli
exec build/bin/midiselvarinebmp
