#!/usr/bin/env bash
# Makes every picture of docs/guide.md, and the README's docs/window.png, from the real window
# under Xvfb, with fixtures the program creates. Run it after changing the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
source scripts/runtime-dir.sh
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/msb_screenshots docs
