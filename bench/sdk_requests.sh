#!/usr/bin/env bash
# corvessaSDK2 web requests: 1,000 signed role reports through the SDK (loaded like the channel
# adapter loads it) against the sandbox over HTTPS on loopback, then the same bodies through curl;
# prints the SDK's overhead per request and how long the first setSDKParameters holds the host's
# thread; then gameLogin to the first painted login window and a phone login from the click to the
# game's callback (LOGINS of each per run, default 10). Medians of RUNS runs (default 5).
# Usage: bench/sdk_requests.sh [build dir]
set -euo pipefail
BUILD="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
RUNS="${RUNS:-5}"
COUNT="${COUNT:-1000}"
LOGINS="${LOGINS:-10}"
cmake --build "$BUILD" --target sdk_request_bench sdk_login_bench >/dev/null

echo "cores: $(nproc)   runs: $RUNS   requests per run: $COUNT"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for run in $(seq "$RUNS"); do
    "$BUILD/bench/sdk_request_bench" "$COUNT" | sed "s/^/$run /" >>"$results"
    "$BUILD/bench/sdk_login_bench" "$LOGINS" | sed "s/^/$run /" >>"$results"
done
python3 - "$results" <<'PY'
import sys, statistics
runs = {}
for line in open(sys.argv[1]):
    run, key, value = line.split()
    runs.setdefault(key, []).append(float(value))
count = runs["requests"][0]
med = {k: statistics.median(v) for k, v in runs.items()}
print(f"failed SDK reports (all runs): {int(sum(runs['sdk_failed']))}; curl HTTP 200 per run: {runs['curl_ok']}")
print(f"first setSDKParameters holds the thread: median {med['first_set_parameters_ms']:.2f} ms "
      f"(runs: {', '.join(f'{v:.2f}' for v in runs['first_set_parameters_ms'])})")
sdk = med["sdk_total_ms"] / count * 1000
curl = med["curl_total_ms"] / count * 1000
print(f"SDK : {med['sdk_total_ms']:.0f} ms for {int(count)} requests = {sdk:.0f} us/request")
print(f"curl: {med['curl_total_ms']:.0f} ms for {int(count)} requests = {curl:.0f} us/request")
print(f"SDK overhead per request: {sdk - curl:.0f} us (SDK/curl time ratio {sdk / curl:.2f}, goal <= 1.20)")
print(f"gameLogin to the first painted login window: median {med['login_window_ms']:.1f} ms (goal < 150 ms; "
      f"runs: {', '.join(f'{v:.1f}' for v in runs['login_window_ms'])})")
print(f"phone login, click to the game's callback (two requests and the account store): median "
      f"{med['phone_login_ms']:.1f} ms (runs: {', '.join(f'{v:.1f}' for v in runs['phone_login_ms'])})")
PY
