#!/usr/bin/env bash
# The main job: assembles a demo game installation from the built deliverables and runs the
# launcher in it, then shows what it did.
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
INSTALL="$BUILD/demo-install"

rm -rf "$INSTALL"
mkdir -p "$INSTALL"
cp -r "$HERE/install/." "$INSTALL/"
# Deliverables and stand-ins, laid out as in a player's game folder.
for f in "$BUILD"/game/*; do
    [ -e "$f" ] && cp -r "$f" "$INSTALL/"
done

echo "demo: installation assembled in $INSTALL"
echo "demo: running Tolvane there"
set +e
# The window stays until the player closes it; the demo asks it to close after a while, the way
# a session logout would (SIGTERM reaches the window as a close request).
(cd "$INSTALL" && TOLVANE_MESSAGEBOX_LOG="$INSTALL/messageboxes.txt" \
    timeout --signal=TERM --kill-after=10 "${DEMO_WINDOW_SECONDS:-15}" ./Tolvane)
code=$?
set -e
echo "demo: Tolvane ended with code $code"
echo "---- SelkaLauncher.log"
cat "$INSTALL/SelkaLauncher.log" 2>/dev/null || echo "(no log)"
echo "---- system/launcher.sav"
cat "$INSTALL/system/launcher.sav" 2>/dev/null || echo "(not written)"
if [ -s "$INSTALL/messageboxes.txt" ]; then
    echo "---- message boxes"
    cat "$INSTALL/messageboxes.txt"
fi
