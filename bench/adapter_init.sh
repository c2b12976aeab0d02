#!/usr/bin/env bash
# The channel adapter's start-up: from loading libVantrel into a process without Qt to the game's
# onInitSuccess (application object, channel initialisation, loading and initialising the account
# SDK against the sandbox), and gameLogin to onLoginSuccess with the game box's token (the SDK's
# answer plus the channel's verification against the sandbox). Peer in the same run: a host with
# its own QApplication that loads corvessaSDK2 and calls setSDKParameters + initSDK, then the SDK's
# gameLogin. One fresh process per run; medians of RUNS runs (default 9).
#   bench/adapter_init.sh [build dir]
set -euo pipefail
BUILD="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
RUNS="${RUNS:-9}"
cmake --build "$BUILD" --target adapter_init_bench >/dev/null
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi
}

echo "cores: $(nproc)   runs: $RUNS"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for i in $(seq "$RUNS"); do
    for mode in adapter sdk; do
        run "$BUILD/bench/adapter_init_bench" "$mode" 2>/dev/null | sed "s/^/$mode /" >>"$results"
    done
done
python3 - "$results" <<'PY'
import sys, statistics
values = {}
for line in open(sys.argv[1]):
    mode, key, value = line.split()
    values.setdefault((mode, key), []).append(float(value))
for key, label in (("init_ms", "load -> init success"), ("login_ms", "gameLogin -> login callback")):
    a = values.get(("adapter", key), [])
    s = values.get(("sdk", key), [])
    if not a or not s:
        print(f"{label}: missing runs (adapter {len(a)}, sdk {len(s)})")
        continue
    ma, ms = statistics.median(a), statistics.median(s)
    print(f"{label}: adapter median {ma:.1f} ms ({len(a)} runs: {', '.join(f'{v:.1f}' for v in a)})")
    print(f"{' ' * len(label)}  SDK alone median {ms:.1f} ms ({len(s)} runs: {', '.join(f'{v:.1f}' for v in s)})")
    print(f"{' ' * len(label)}  adapter/SDK ratio {ma / ms:.2f}")
PY
