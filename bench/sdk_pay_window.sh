#!/usr/bin/env bash
# The payment window: gamePay to the QR code painted (order, QR request, picture download and
# painting) against the sandbox over HTTPS on loopback, beside curl sending the same three
# transfers per payment over one connection, in the same run. Each run makes COUNT payments
# (default 20) and takes the median payment of each side; the figures are medians over RUNS runs
# (default 5), the ratio the median of the runs' own ratios. Goal: at most 1.2 x curl.
# Usage: bench/sdk_pay_window.sh [build dir]   (needs a display; xvfb-run is used without one)
set -euo pipefail
BUILD="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
RUNS="${RUNS:-5}"
COUNT="${COUNT:-20}"
cmake --build "$BUILD" --target sdk_pay_window_bench >/dev/null
run() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi; }

echo "cores: $(nproc)   runs: $RUNS   payments per run: $COUNT"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for r in $(seq "$RUNS"); do
    run "$BUILD/bench/sdk_pay_window_bench" "$COUNT" | sed "s/^/$r /" >>"$results"
done
python3 - "$results" <<'PY'
import sys, statistics
runs = {}
for line in open(sys.argv[1]):
    run, key, value = line.split()
    runs.setdefault(key, []).append(float(value))
med = {k: statistics.median(v) for k, v in runs.items()}
print(f"failed payments (all runs): {int(sum(runs['sdk_failed']))}; curl HTTP 200 per run: "
      f"{[int(v) for v in runs['curl_ok']]} of {int(runs['curl_transfers'][0])}")
print(f"gamePay -> QR code painted: median {med['sdk_median_ms']:.1f} ms "
      f"(run medians: {', '.join(f'{v:.1f}' for v in runs['sdk_median_ms'])}); "
      f"first payment of a run: median {med['sdk_first_ms']:.1f} ms")
print(f"curl, same three transfers: median {med['curl_median_ms']:.1f} ms per payment "
      f"(run medians: {', '.join(f'{v:.1f}' for v in runs['curl_median_ms'])}); "
      f"wall clock of the curl process per payment: {med['curl_wall_per_payment_ms']:.1f} ms")
ratios = [s / c for s, c in zip(runs['sdk_median_ms'], runs['curl_median_ms'])]
print(f"window/curl time ratio: {statistics.median(ratios):.2f} "
      f"(runs: {', '.join(f'{r:.2f}' for r in ratios)})   goal: <= 1.2")
PY
