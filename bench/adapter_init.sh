#!/usr/bin/env bash
# The channel adapter's start-up: from loading libVantrel into a process without Qt to the game's
# onInitSuccess (application object, channel initialisation, loading and initialising the account
# SDK against the sandbox), and gameLogin to onLoginSuccess with the game box's token (the SDK's
# answer plus the channel's verification against the sandbox). Peer in the same run: a host with
# its own QApplication that loads corvessaSDK2 and calls setSDKParameters + initSDK, then the SDK's
# gameLogin. Then the automatic login of a saved account: gameLogin to the game's callback, through
# the AutoLoginDialog's countdown (the product's own delay: the request leaves four seconds after
# the window shows), also printed from the countdown's end to the callback. One fresh process per
# run against one sandbox and game box on loopback; medians of RUNS runs (default 9; AUTO_RUNS for
# the automatic login, default 5).
#   bench/adapter_init.sh [build dir]
set -euo pipefail
BUILD="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
RUNS="${RUNS:-9}"
AUTO_RUNS="${AUTO_RUNS:-5}"
cmake --build "$BUILD" --target adapter_init_bench sdk-sandbox gamebox-standin test_certs >/dev/null
CA="$BUILD/tests/certs/ca.pem"
SECRET=bench-secret
WORK="$(mktemp -d "${TMPDIR:-/tmp}/selka-adapter-bench-XXXXXX")"
SANDBOX_PID=""
BOX_PID=""
QUIET_BOX_PID=""
cleanup() {
    for pid in $QUIET_BOX_PID $BOX_PID $SANDBOX_PID; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/tools/sdk-sandbox" --listen 127.0.0.1:0 --cert "$BUILD/tests/certs/server.pem" \
    --key "$BUILD/tests/certs/server.key" --app-id 1001 --app-secret "$SECRET" --db :memory: --demo \
    >"$WORK/sandbox.out" 2>"$WORK/sandbox.log" &
SANDBOX_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/sandbox.out" ] && break; sleep 0.1; done
ROOT="https://127.0.0.1:$(head -n 1 "$WORK/sandbox.out")"
"$BUILD/tools/gamebox-standin" --port 0 --from-sandbox "$ROOT" --account demo01 --ca "$CA" >"$WORK/box.out" 2>&1 &
BOX_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/box.out" ] && break; sleep 0.1; done
BOX_PORT="$(head -n 1 "$WORK/box.out")"
# A box nobody signed in to: it takes the SDK's greeting and never hands out a token, so gameLogin
# goes to the saved account.
"$BUILD/tools/gamebox-standin" --port 0 --never >"$WORK/quiet-box.out" 2>&1 &
QUIET_BOX_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/quiet-box.out" ] && break; sleep 0.1; done
QUIET_BOX_PORT="$(head -n 1 "$WORK/quiet-box.out")"
# Each run's temporary user folders land here and go with the rest.
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR"
# demo01 confirms its identity, so the channel accepts its login.
TOKEN="$(curl -s --cacert "$CA" -d '' "$ROOT/__sandbox/token?username=demo01" |
    sed -n 's/.*"access_token":"\([0-9a-f]*\)".*/\1/p')"
ID=11010519491231002X
NAME=张三
SIGN="$(printf '%s' "${SECRET}access_token${TOKEN}app_id1001identity${ID}name${NAME}" | md5sum | cut -c1-32 | tr a-f A-F)"
curl -s --cacert "$CA" -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "access_token=$TOKEN&app_id=1001&identity=$ID&name=$NAME&sign=$SIGN" "$ROOT/user/identity" >/dev/null

run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi
}
echo "cores: $(nproc)   runs: $RUNS"
results="$WORK/results"
for _ in $(seq "$RUNS"); do
    for mode in adapter sdk; do
        run timeout 60 "$BUILD/bench/adapter_init_bench" "$mode" "$ROOT" "$CA" "$SECRET" "$BOX_PORT" "$WORK/box.out" \
            2>/dev/null | sed "s/^/$mode /" >>"$results" || true
    done
done
# The saved account: one login on the login window's account page, kept for every automatic run.
bench=("$BUILD/bench/adapter_init_bench")
run timeout 60 "${bench[@]}" adapter "$ROOT" "$CA" "$SECRET" "$QUIET_BOX_PORT" "$WORK/quiet-box.out" \
    save "$WORK/saved" >/dev/null 2>&1 || { echo "the first login on the account page failed"; exit 1; }
for _ in $(seq "$AUTO_RUNS"); do
    for mode in adapter sdk; do
        run timeout 60 "${bench[@]}" "$mode" "$ROOT" "$CA" "$SECRET" "$QUIET_BOX_PORT" "$WORK/quiet-box.out" \
            auto "$WORK/saved" 2>/dev/null | grep '^auto_' | sed "s/^/$mode /" >>"$results" || true
    done
done
python3 - "$results" <<'PY'
import sys, statistics
values = {}
for line in open(sys.argv[1]):
    mode, key, value = line.split()
    values.setdefault((mode, key), []).append(float(value))
for key, label in (("init_ms", "load -> init success"), ("login_ms", "gameLogin -> login callback (box token)"),
                   ("auto_login_ms", "gameLogin -> login callback (saved account, automatic login)"),
                   ("auto_after_countdown_ms", "countdown's end -> login callback (automatic login)")):
    a = values.get(("adapter", key), [])
    s = values.get(("sdk", key), [])
    if not a or not s:
        print(f"{label}: missing runs (adapter {len(a)}, sdk {len(s)})")
        continue
    ma, ms = statistics.median(a), statistics.median(s)
    pad = " " * len(label)
    print(f"{label}: adapter median {ma:.1f} ms ({len(a)} runs: {', '.join(f'{v:.1f}' for v in a)})")
    print(f"{pad}  SDK alone median {ms:.1f} ms ({len(s)} runs: {', '.join(f'{v:.1f}' for v in s)})")
    print(f"{pad}  adapter/SDK ratio {ma / ms:.2f}")
PY
