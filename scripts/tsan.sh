#!/usr/bin/env bash
# Builds the tests of the core folders with ThreadSanitizer into build-tsan and runs them: the
# write layer's closing threads and group flush, the read-ahead and the import that uses them.
# Any report of a race fails the run.
#
# Run among them: tst_importthread, the thread the window runs an import on, with no window.
#
# Not run here, and why:
#   the window's tests (tst_layout, tst_tform1, tst_batchwindow, tst_windowfits*): the window and
#     Qt's own threads run in Qt libraries built without ThreadSanitizer, whose locks it cannot
#     see, so it reports races that are none;
#   tst_cli, cli_completion: they run the twin under the LD_PRELOAD shim of system calls, which
#     takes the same calls ThreadSanitizer takes over;
#   corpus_with_mido, manual_pages_complete, desktop_entry_valid, metainfo_valid: no threads of
#     this program.
#
# Races inside Qt's own libraries (built without ThreadSanitizer) are suppressed by
# scripts/tsan-suppressions.txt, which says why.
#
# Usage: scripts/tsan.sh [ctest arguments...], e.g. scripts/tsan.sh -R tst_groupflush
set -euo pipefail
cd "$(dirname "$0")/.."

tests=(tst_safefile tst_filenames tst_groupflush tst_bmpfile tst_picturefit tst_imagecommand
    tst_editpass tst_midifile tst_filesearch tst_pairing tst_templates tst_fitpictures
    tst_batchimport tst_stickcheck tst_importthread)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j"${JOBS:-2}" --target "${tests[@]}"

pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
cd build-tsan
# The import's tests wait for a run of a thousand songs; under ThreadSanitizer that takes longer.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}" \
    ctest --output-on-failure --timeout 900 -R "$pattern" "$@"
