#!/usr/bin/env bash
# The main job: a demo game installation three patch levels behind, a local HTTPS patch host
# (nginx with a CA of its own that the installation is told to trust), and the launcher bringing
# the installation up to date, repacking its resources and starting the sample game client.
#
# On a desktop the launcher window opens and waits for the player. Without a display (./dev demo
# then runs under Xvfb and sets DEMO_HEADLESS=1) the script clicks the start button once the
# launcher is ready and saves pictures of every stage to build/demo-screenshots/.
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
INSTALL="$BUILD/demo-install"
HOST="$BUILD/demo-host"
SHOTS="$BUILD/demo-screenshots"
HEADLESS="${DEMO_HEADLESS:-0}"

say() { echo "demo: $*"; }

# --- the patch host -----------------------------------------------------------------------
rm -rf "$HOST" "$SHOTS"
# shellcheck source=../tests/support/https-folder-server.sh
. "$ROOT/tests/support/https-folder-server.sh"
"$ROOT/tests/support/make-test-certs.sh" "$HOST/certs" >/dev/null
python3 "$HERE/patchhost/make_patch_host.py" "$HOST/www" --levels 3
# Patch archives are big: a limited rate lets the demo's download show its progress.
start_https_folder_server "$HOST/nginx" "$HOST/www" "$HOST/certs" "location /pc/jscs/ { limit_rate ${DEMO_RATE:-400k}; }"
trap stop_https_folder_server EXIT
say "patch host https://localhost:$PORT/ (CA $HOST/certs/ca.pem)"

# --- the installation ---------------------------------------------------------------------
rm -rf "$INSTALL"
mkdir -p "$INSTALL"
cp -r "$HERE/install/." "$INSTALL/"
# Deliverables and stand-ins, laid out as in a player's game folder.
cp -r "$BUILD/game/." "$INSTALL/"
cat > "$INSTALL/debugcfg.ini" <<EOF
[Config]
dataRoot=https://localhost:$PORT/
caFile=$HOST/certs/ca.pem
EOF
# Resources the last full install left loose, so that packing has something to do.
mkdir -p "$INSTALL/Data/3DData/Char" "$INSTALL/Data/interface/2dimage/image"
head -c 65536 /dev/urandom > "$INSTALL/Data/3DData/Char/base.mdl"
head -c 8192 /dev/urandom > "$INSTALL/Data/interface/2dimage/image/base.dds"
say "installation $INSTALL at level $(cat "$INSTALL/SelkaVerInfo.ver")"

# --- the run ------------------------------------------------------------------------------
export TOLVANE_MESSAGEBOX_LOG="$INSTALL/messageboxes.txt"
export SELKA_CLIENT_AUTOCLOSE_MS="${SELKA_CLIENT_AUTOCLOSE_MS:-4000}"
code=0
if [ "$HEADLESS" != "1" ]; then
    say "running Tolvane; press the start button when it is ready"
    (cd "$INSTALL" && ./Tolvane) || code=$?
else
    export TOLVANE_SCREENSHOT_DIR="$SHOTS"
    say "running Tolvane headless under Xvfb"
    (cd "$INSTALL" && exec ./Tolvane) &
    TOLVANE_PID=$!
    ready=""
    for _ in $(seq 1 600); do
        ready="$(ls "$SHOTS"/*-ready.png 2>/dev/null | head -n 1 || true)"
        [ -n "$ready" ] && break
        kill -0 "$TOLVANE_PID" 2>/dev/null || break
        sleep 0.2
    done
    if [ -n "$ready" ]; then
        # The start button's place comes from the skin; press in its middle.
        read -r bx by < <(sed -n 's/^control_begin *= *\([0-9]*\) *\([0-9]*\).*/\1 \2/p' "$INSTALL/system/setting.cfg")
        window="$(xdotool search --onlyvisible --pid "$TOLVANE_PID" | head -n 1)"
        say "ready: pressing the start button"
        xdotool mousemove --window "$window" $((bx + 60)) $((by + 25)) click 1
    else
        say "the launcher did not reach the ready state"
    fi
    wait "$TOLVANE_PID" || code=$?
    # The sample client shows itself for a few seconds, then closes.
    for _ in $(seq 1 50); do
        grep -q '^crlf=' "$INSTALL/SELKAClient.record" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1
    import -window root "$SHOTS/99-client.png" 2>/dev/null || true
fi
say "Tolvane ended with code $code"

# --- what happened ------------------------------------------------------------------------
echo "---- installed version: $(cat "$INSTALL/SelkaVerInfo.ver")"
echo "---- SelkaLauncher.log"
cat "$INSTALL/SelkaLauncher.log" 2>/dev/null || echo "(no log)"
echo "---- packs"
find "$INSTALL" -name '*.pak' | sort | while read -r pack; do
    echo "${pack#"$INSTALL"/}: $("$BUILD/tools/packtool" list "$pack" | wc -l) entries"
done
echo "---- loose files left under Data/3DData"
find "$INSTALL/Data/3DData" -type f ! -name '*.pak' | sed "s|$INSTALL/||" || true
echo "---- system/launcher.sav"
cat "$INSTALL/system/launcher.sav" 2>/dev/null || echo "(not written)"
if [ -f "$INSTALL/SELKAClient.record" ]; then
    echo "---- the sample client saw"
    cat "$INSTALL/SELKAClient.record"
fi
if [ -s "$INSTALL/messageboxes.txt" ]; then
    echo "---- message boxes"
    cat "$INSTALL/messageboxes.txt"
fi
if [ -d "$SHOTS" ]; then
    echo "---- screenshots in $SHOTS"
    ls "$SHOTS"
fi
exit "$code"
