#!/usr/bin/env bash
# corvessaSDK2 web requests: 1,000 signed role reports through the SDK (loaded like the channel
# adapter loads it) against the sandbox over HTTPS on loopback, then the same bodies through curl;
# prints the SDK's overhead per request and how long the first setSDKParameters holds the host's
# thread. Medians of RUNS runs (default 5). Usage: bench/sdk_requests.sh [build dir]
set -euo pipefail
BUILD="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
RUNS="${RUNS:-5}"
COUNT="${COUNT:-1000}"
cmake --build "$BUILD" --target sdk_request_bench >/dev/null

echo "cores: $(nproc)   runs: $RUNS   requests per run: $COUNT"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for run in $(seq "$RUNS"); do
    "$BUILD/bench/sdk_request_bench" "$COUNT" | sed "s/^/$run /" >>"$results"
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
print(f"SDK overhead per request: {sdk - curl:.0f} us (SDK/curl time ratio {sdk / curl:.2f})")
PY
