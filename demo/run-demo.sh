#!/usr/bin/env bash
# The main job: a demo game installation three patch levels behind, a local HTTPS patch host
# (nginx with a CA of its own that the installation is told to trust), and the launcher bringing
# the installation up to date, repacking its resources and starting the sample game client. The
# client then loads the channel adapter Vantrel and, through it, the account SDK corvessaSDK2 and
# the channel SDK stand-in: it logs in the SDK sandbox's demo account (the game box's token),
# reports its role, asks to pay and logs out.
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
SANDBOX_PID=""
BOX_PID=""
READY_PID=""
stop_services() {
    for pid in $READY_PID $BOX_PID $SANDBOX_PID; do kill "$pid" 2>/dev/null || true; done
    stop_https_folder_server
}
trap stop_services EXIT
say "patch host https://localhost:$PORT/ (CA $HOST/certs/ca.pem)"

# --- the SDK web service sandbox and the game box ---------------------------------------------
# The sandbox's demo account demo01 pays every order by itself a few seconds after its QR code
# was asked for. The game box hands the SDK a token of demo01, so the login needs no window.
# TODO(login window): once the SDK's login windows exist, start the box without --from-sandbox
# (or not at all) so that the login window shows, and let the headless run type demo01/demo123.
SECRET=demo-secret
"$BUILD/tools/sdk-sandbox" --listen 127.0.0.1:0 --cert "$HOST/certs/server.pem" --key "$HOST/certs/server.key" \
    --app-id 1001 --app-secret "$SECRET" --db "$HOST/sdk-sandbox.db" --demo --demo-pay-delay 3000 \
    >"$HOST/sandbox.out" 2>"$HOST/sandbox.log" &
SANDBOX_PID=$!
for _ in $(seq 1 100); do [ -s "$HOST/sandbox.out" ] && break; sleep 0.1; done
SANDBOX="https://127.0.0.1:$(head -n 1 "$HOST/sandbox.out")"
"$BUILD/tools/gamebox-standin" --port 0 --from-sandbox "$SANDBOX" --account demo01 --ca "$HOST/certs/ca.pem" \
    >"$HOST/gamebox.out" 2>&1 &
BOX_PID=$!
for _ in $(seq 1 100); do [ -s "$HOST/gamebox.out" ] && break; sleep 0.1; done
BOX_PORT="$(head -n 1 "$HOST/gamebox.out")"
# demo01 confirms its identity (the signed form post the SDK's real-name window sends), so the
# channel accepts its login instead of asking for the real-name window.
# TODO(real-name window): leave this out to show the SDK's real-name window instead.
signed_post() { # path, then name=value fields in name order
    local path="$1" body="" text="$SECRET" field sign
    shift
    for field in "$@"; do
        text+="${field%%=*}${field#*=}"
        body+="$field&"
    done
    sign="$(printf '%s' "$text" | md5sum | cut -c1-32 | tr a-f A-F)"
    curl -s --cacert "$HOST/certs/ca.pem" -H 'Content-Type: application/x-www-form-urlencoded' \
        --data-binary "${body}sign=$sign" "$SANDBOX/$path"
}
TOKEN="$(curl -s --cacert "$HOST/certs/ca.pem" -d '' "$SANDBOX/__sandbox/token?username=demo01" |
    sed -n 's/.*"access_token":"\([0-9a-f]*\)".*/\1/p')"
signed_post user/identity "access_token=$TOKEN" app_id=1001 identity=11010519491231002X "name=张三" >/dev/null
say "SDK sandbox $SANDBOX, game box on port $BOX_PORT"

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
# The account SDK's and the channel's settings, and the client's session through the adapter.
sdk_json="{\"appId\":\"1001\",\"appSecret\":\"$SECRET\",\"serviceRoot\":\"$SANDBOX\",\"caFile\":\"$HOST/certs/ca.pem\",\"gameBoxPort\":$BOX_PORT}"
printf '[Section]\nsdkParam=%s\n' "$(printf '%s' "$sdk_json" | base64 -w0)" >"$INSTALL/sdkSettings.ini"
cat >"$INSTALL/CoreSDK.ini" <<EOF
[Channel]
serviceRoot=$SANDBOX
appId=1001
appSecret=$SECRET
caFile=$HOST/certs/ca.pem
record=channel.record
pay=sdk
EOF
# TODO(payment window): once the QR-code window exists, wait for the payment instead of payWaitMs
# and take a picture of the window and of the success toast.
cat >"$INSTALL/SELKAClient.session" <<EOF
steps=init,ready,login,submit,pay,logout
appSecret=$SECRET
roleName=Brevin
roleLevel=31
payWaitMs=${DEMO_PAY_WAIT_MS:-5000}
EOF
# Resources the last full install left loose, so that packing has something to do.
mkdir -p "$INSTALL/Data/3DData/Char" "$INSTALL/Data/interface/2dimage/image"
head -c 65536 /dev/urandom > "$INSTALL/Data/3DData/Char/base.mdl"
head -c 8192 /dev/urandom > "$INSTALL/Data/interface/2dimage/image/base.dds"
say "installation $INSTALL at level $(cat "$INSTALL/SelkaVerInfo.ver")"

# --- the run ------------------------------------------------------------------------------
# The player enters the game (the client's "ready" step) once the SDK holds the box's token.
# TODO(login window): with the login window, the client may log in at once.
(
    until grep -q '^closed' "$HOST/gamebox.out" 2>/dev/null; do sleep 0.2; done
    touch "$INSTALL/SELKAClient.ready"
) &
READY_PID=$!
# The SDK keeps its saved accounts and logs in the user's documents: a home of the demo's own.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$BUILD/demo-home"
rm -rf "$HOME" && mkdir -p "$HOME/Documents"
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
    # The sample client runs its session through the adapter: a picture at each stage it reaches.
    shot_when() { # record line prefix, picture name
        for _ in $(seq 1 300); do
            grep -q "^$1" "$INSTALL/SELKAClient.record" 2>/dev/null && break
            sleep 0.1
        done
        sleep 0.3
        import -window root "$SHOTS/$2.png" 2>/dev/null || true
    }
    shot_when 'crlf=' 90-client-started
    shot_when 'callback loginSuccess' 91-client-logged-in
    shot_when 'step pay' 92-client-paying
    shot_when 'step logout' 93-client-logged-out
fi
# The services stay up until the client's session is over; it closes a few seconds later.
for _ in $(seq 1 600); do
    grep -q '^step logout' "$INSTALL/SELKAClient.record" 2>/dev/null && break
    [ "$code" -eq 0 ] || break
    sleep 0.1
done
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
if [ -f "$INSTALL/channel.record" ]; then
    echo "---- the channel SDK received"
    cat "$INSTALL/channel.record"
fi
echo "---- the SDK sandbox: role reports, orders"
curl -s --cacert "$HOST/certs/ca.pem" "$SANDBOX/__sandbox/reports"
echo
curl -s --cacert "$HOST/certs/ca.pem" "$SANDBOX/__sandbox/requests?path=PayMulti/createOrder" |
    grep -o 'app_order_id=[A-Z0-9]*' | sed 's/^/order for /' || true
if [ -s "$INSTALL/messageboxes.txt" ]; then
    echo "---- message boxes"
    cat "$INSTALL/messageboxes.txt"
fi
if [ -d "$SHOTS" ]; then
    echo "---- screenshots in $SHOTS"
    ls "$SHOTS"
fi
exit "$code"
