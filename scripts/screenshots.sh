#!/usr/bin/env bash
# Makes every picture of docs/guide.md, and the README's docs/window.png, from the real window
# under Xvfb, with fixtures the program creates, and the window on a laptop's screen. Run it after
# changing the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/build.sh
source scripts/runtime-dir.sh
# The pictures stand on a stand-in stick at /media/me/STICK, where a desktop mounts a stick: a
# small file system of its own, mounted for the tool alone (in a mount namespace of its own, so
# no root is needed), so that the window shows keyboard paths such as I:\Pics\Intro.bmp.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
    unshare --user --map-root-user --mount sh -c '
        mount -t tmpfs -o size=1m media /media && mkdir -p /media/me/STICK &&
        mount -t tmpfs -o size=32m stick /media/me/STICK &&
        exec build/bin/msb_screenshots docs /media/me/STICK'

# The window on a laptop's screen of 1366 x 768, framed by a window manager as users see it, after
# its first reminder is answered; remembered settings are kept out of the way.
settings=$(mktemp -d)
XDG_CONFIG_HOME="$settings" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    openbox >/dev/null 2>&1 &
    sleep 1
    build/bin/midiselvarinebmp >/dev/null 2>&1 &
    window=$!
    for _ in $(seq 50); do
        xwd -silent -name MidiSelvarineBmp -out /dev/null 2>/dev/null && break
        sleep 0.2
    done
    xdotool key Return
    sleep 1.5
    xwd -root -silent | convert xwd:- docs/window-laptop.png
    kill "$window"'
rm -rf "$settings"
