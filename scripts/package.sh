#!/usr/bin/env bash
# Builds the Debian package midiselvarinebmp into build-package/, with Debian's hardening flags
# (dpkg-buildflags), and checks it: lintian (pedantic), the menu entry, the AppStream metadata,
# and every picture the installed guide shows.
# Install it with: sudo apt-get install ./build-package/midiselvarinebmp_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests lintian dpkg-dev
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j2 --target midiselvarinebmp midiselvarinebmp-cli msb_desktop_files \
    msb_changelog
(cd build-package && cpack -G DEB)
deb=$(ls build-package/midiselvarinebmp_*.deb)
lintian --pedantic --fail-on error,warning "$deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.xml
# Every picture the guide names stands beside it.
guide=$(find "$unpacked" -name guide.md)
missing=0
for picture in $(grep -o '([a-z0-9-]*\.png)' "$guide" | tr -d '()' | sort -u); do
    if [ ! -f "$(dirname "$guide")/$picture" ]; then
        echo "The guide shows $picture, which the package does not install." >&2
        missing=1
    fi
done
exit $missing
