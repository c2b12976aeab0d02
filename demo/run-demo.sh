#!/usr/bin/env bash
# The main job: a demo game installation three patch levels behind, a local HTTPS patch host
# (nginx with a CA of its own that the installation is told to trust), and the launcher bringing
# the installation up to date, repacking its resources and starting the sample game client. The
# client then loads the channel adapter Vantrel and, through it, the account SDK corvessaSDK2 and
# the channel SDK stand-in. The SDK's login window opens over the client; the SDK sandbox's demo
# account demo01 (password demo123) logs in on its account page, the client reports its role and
# asks to pay, the SDK's QR-code window opens, the sandbox's demo mode pays the order a few seconds
# later, the window closes with the toast "支付成功", and the client logs out.
#
# On a desktop the launcher window opens and waits for the player, who presses START GAME and then
# logs in and watches the payment; nothing is typed for them. Without a display (./dev demo then
# runs under Xvfb and sets DEMO_HEADLESS=1) the script does the player's part with real input
# events (xdotool) and saves pictures of every stage to build/demo-screenshots/.
#
#     run-demo.sh <build folder> [--windows <Windows game folder>]
#
# With --windows the installation is the Windows game folder (Tolvane.exe, the SDK's and the
# adapter's DLLs, SELKAClient.exe, Qt's DLLs) and everything in it runs under Wine, in a Wine
# prefix of the demo's own (build/demo-wine-prefix); the services stay on Linux and are reached on
# the loopback by the name "localhost", which their certificate carries. The folders get a
# "-windows" suffix.
set -euo pipefail
BUILD="$(cd "${1:?build folder}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
WINDOWS_GAME=""
if [ "${2:-}" = --windows ]; then
    WINDOWS_GAME="$(cd "${3:?Windows game folder}" && pwd)"
fi
suffix="${WINDOWS_GAME:+-windows}"
INSTALL="$BUILD/demo-install$suffix"
HOST="$BUILD/demo-host$suffix"
SHOTS="$BUILD/demo-screenshots$suffix"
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
stop_services() {
    for pid in $BOX_PID $SANDBOX_PID; do kill "$pid" 2>/dev/null || true; done
    stop_https_folder_server
}
trap stop_services EXIT
say "patch host https://localhost:$PORT/ (CA $HOST/certs/ca.pem)"

# --- the SDK web service sandbox and the game box ---------------------------------------------
# The sandbox's demo account demo01 pays every order by itself a few seconds after its QR code was
# asked for. The game box runs, but nobody signed in to it: it never hands the SDK a token, so
# gameLogin opens the SDK's login window.
SECRET=demo-secret
"$BUILD/tools/sdk-sandbox" --listen 127.0.0.1:0 --cert "$HOST/certs/server.pem" --key "$HOST/certs/server.key" \
    --app-id 1001 --app-secret "$SECRET" --db "$HOST/sdk-sandbox.db" --demo \
    --demo-pay-delay "${DEMO_PAY_DELAY_MS:-3000}" >"$HOST/sandbox.out" 2>"$HOST/sandbox.log" &
SANDBOX_PID=$!
for _ in $(seq 1 100); do [ -s "$HOST/sandbox.out" ] && break; sleep 0.1; done
# Schannel (Windows' TLS) matches a certificate's host names only, not its addresses.
if [ -n "$WINDOWS_GAME" ]; then sandbox_host=localhost; else sandbox_host=127.0.0.1; fi
SANDBOX="https://$sandbox_host:$(head -n 1 "$HOST/sandbox.out")"
"$BUILD/tools/gamebox-standin" --port 0 --never >"$HOST/gamebox.out" 2>&1 &
BOX_PID=$!
for _ in $(seq 1 100); do [ -s "$HOST/gamebox.out" ] && break; sleep 0.1; done
BOX_PORT="$(head -n 1 "$HOST/gamebox.out")"
# demo01 has confirmed its identity (the signed form post the SDK's real-name window sends), so
# the channel accepts its login at once.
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
cp -r "${WINDOWS_GAME:-$BUILD/game}/." "$INSTALL/"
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
# A person needs minutes for the login and the payment; the headless run needs seconds.
if [ "$HEADLESS" = "1" ]; then wait_ms=120000; else wait_ms=900000; fi
# Headless, the client waits after the login until the picture of the logged-in client is taken
# (the "ready" step: the player entering the shop); a person goes straight on.
if [ "$HEADLESS" = "1" ]; then steps=init,login,submit,ready,pay,logout; else steps=init,login,submit,pay,logout; fi
cat >"$INSTALL/SELKAClient.session" <<EOF
steps=$steps
appSecret=$SECRET
roleName=Brevin
roleLevel=31
loginWaitMs=$wait_ms
payWaitMs=$wait_ms
EOF
# Resources the last full install left loose, so that packing has something to do.
mkdir -p "$INSTALL/Data/3DData/Char" "$INSTALL/Data/interface/2dimage/image"
head -c 65536 /dev/urandom > "$INSTALL/Data/3DData/Char/base.mdl"
head -c 8192 /dev/urandom > "$INSTALL/Data/interface/2dimage/image/base.dds"
say "installation $INSTALL at level $(cat "$INSTALL/SelkaVerInfo.ver")"

# --- the run ------------------------------------------------------------------------------
# The SDK keeps its saved accounts and logs in the user's documents: a home of the demo's own, so
# that no account saved earlier skips the login window.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$BUILD/demo-home"
rm -rf "$HOME" && mkdir -p "$HOME/Documents"
export TOLVANE_MESSAGEBOX_LOG="$INSTALL/messageboxes.txt"
RECORD="$INSTALL/SELKAClient.record"
# shellcheck source=../tests/support/sdk-window-input.sh
. "$ROOT/tests/support/sdk-window-input.sh"
TOLVANE=(./Tolvane)
if [ -n "$WINDOWS_GAME" ]; then
    # A prefix of the demo's own, whose Documents folder (where the SDK keeps its saved accounts)
    # is a folder of its own, emptied for each run, instead of the link to the Unix home a new
    # prefix makes.
    export WINEPREFIX="$BUILD/demo-wine-prefix"
    "$ROOT/tests/windows/run-under-wine.sh" --init >/dev/null 2>&1
    documents="$WINEPREFIX/drive_c/users/$(id -un)/Documents"
    rm -rf "$documents" && mkdir -p "$documents"
    TOLVANE=("$ROOT/tests/windows/run-under-wine.sh" Tolvane.exe)
fi
code=0
if [ "$HEADLESS" != "1" ]; then
    export SELKA_CLIENT_AUTOCLOSE_MS="${SELKA_CLIENT_AUTOCLOSE_MS:-20000}"
    say "running Tolvane; press START GAME when it is ready, then log in: button 账号登录,"
    say "account demo01, password demo123, tick the agreement box, 登录"
    (cd "$INSTALL" && "${TOLVANE[@]}") || code=$?
else
    export SELKA_CLIENT_AUTOCLOSE_MS="${SELKA_CLIENT_AUTOCLOSE_MS:-3000}"
    export TOLVANE_SCREENSHOT_DIR="$SHOTS"
    say "running Tolvane headless under Xvfb"
    (cd "$INSTALL" && exec "${TOLVANE[@]}") &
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
    # The player's part in the client, with a picture at each stage.
    shot() { import -window root "$SHOTS/$1.png" 2>/dev/null || true; }
    record_has() { # line prefix, seconds
        local i
        for i in $(seq 1 $(($2 * 10))); do
            grep -q "^$1" "$RECORD" 2>/dev/null && return 0
            sleep 0.1
        done
        return 1
    }
    client=""
    if [ "$code" -eq 0 ] && record_has 'adapter loaded' 30; then
        # At once: the SDK's login window follows within a second.
        shot 90-client-started
        client="$(sdk_client_pid "$INSTALL")"
    fi
    if [ -n "$client" ] && sdk_wait_window "$client" login 60 >/dev/null; then
        sleep 1 # the logo strip comes from the service
        shot 91-login-window
        say "login window: demo01 logs in on the account page"
        sdk_log_in_on_account_page "$client" demo01 demo123 "$SHOTS/92-account-page.png" ||
            say "the account page could not be filled in"
        if record_has 'step ready' 30; then
            sleep 0.3
            shot 93-logged-in
            touch "$INSTALL/SELKAClient.ready"
        else
            say "the login did not reach the client"
        fi
        if sdk_wait_window "$client" payment 60 >/dev/null; then
            sleep 1.5 # the QR code comes from the service
            shot 94-qr-window
            say "QR-code window open; the sandbox's demo mode pays the order"
            if sdk_wait_gone "$client" payment 60; then
                sleep 1.2 # the toast fades in for a second
                shot 95-paid-toast
            else
                say "the payment window stayed open"
            fi
        else
            say "no payment window"
        fi
        record_has 'step logout' 60 && sleep 0.5 && shot 96-logged-out
    else
        say "no login window"
    fi
fi
# The services stay up until the client's session is over (or the client has gone).
sdk_client_pid "$INSTALL" 10 >/dev/null || true
while [ "$code" -eq 0 ] && ! grep -q '^step logout' "$RECORD" 2>/dev/null; do
    sdk_client_pid "$INSTALL" 0 >/dev/null || break
    sleep 0.2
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
if [ -f "$RECORD" ]; then
    echo "---- the sample client saw"
    cat "$RECORD"
fi
if [ -f "$INSTALL/channel.record" ]; then
    echo "---- the channel SDK received"
    cat "$INSTALL/channel.record"
fi
echo "---- the SDK sandbox: role reports, orders"
curl -s --cacert "$HOST/certs/ca.pem" "$SANDBOX/__sandbox/reports"
echo
for order in $(curl -s --cacert "$HOST/certs/ca.pem" "$SANDBOX/__sandbox/requests?path=pay/QrCodePay" |
    grep -o 'order_id=[A-Za-z0-9]*' | sort -u | cut -d= -f2); do
    curl -s --cacert "$HOST/certs/ca.pem" "$SANDBOX/__sandbox/order?order_id=$order" |
        python3 -c 'import json, sys; o = json.load(sys.stdin); f = o.get("fields", {})
print("order %s for %s (%s): %s" % (o.get("order_id"), f.get("app_order_id"), f.get("product_name"), o.get("status")))'
done
if [ -s "$INSTALL/messageboxes.txt" ]; then
    echo "---- message boxes"
    cat "$INSTALL/messageboxes.txt"
fi
if [ -d "$SHOTS" ]; then
    echo "---- screenshots in $SHOTS"
    ls "$SHOTS"
fi
exit "$code"
