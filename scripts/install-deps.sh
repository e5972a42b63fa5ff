#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running MidiSelvarineBmp need; with --tests
# first, also those its tests and screenshots need; and any named on the command line
# (scripts/package.sh adds lintian). Asks apt only when something
# is missing, so a second run costs nothing.
set -euo pipefail

# What building and starting the programs needs.
packages=(
    cmake g++ make                       # the build
    help2man                             # the manual pages, made of the programs' help
    qt6-base-dev qt6-svg-dev             # Qt 6 Widgets, QtTest, moc and uic; SVG pictures
    fonts-liberation2 fonts-dejavu-core  # the widths of the fonts the window was laid out for
)
# What the tests, the screenshots and the package checks need besides: --tests.
if [ "${1:-}" = "--tests" ]; then
    shift
    packages+=(
        python3 python3-mido                 # an independent MIDI reader for the tests
        clang-14 libclang-rt-14-dev          # the fuzz target (libFuzzer and sanitizers)
        xvfb xauth x11-apps openbox xdotool  # a real window without a screen, for screenshots
        imagemagick
        desktop-file-utils appstream         # checks of the menu entry and the AppStream metadata
        bash-completion man-db bsdextrautils # the tests of the completion and the manual pages
    )
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
