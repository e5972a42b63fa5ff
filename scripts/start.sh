#!/usr/bin/env bash
# Installs what is needed, builds the two programs, and starts the window. A session without a
# screen is told so first, and gets the command-line program alone (status 0).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "This session has no screen, so the window cannot open here; building the command-line"
    echo "program, which does the same work, instead."
    ./scripts/install-deps.sh
    ./scripts/build.sh midiselvarinebmp-cli
    echo
    echo "Built build/bin/midiselvarinebmp-cli, the command-line program (the window was not"
    echo "built). Start with:"
    echo "  build/bin/midiselvarinebmp-cli --help"
    echo "On a desktop, ./scripts/start.sh builds the window and opens it."
    exit 0
fi
./scripts/install-deps.sh
./scripts/build.sh midiselvarinebmp midiselvarinebmp-cli
exec build/bin/midiselvarinebmp
