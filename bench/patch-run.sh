#!/usr/bin/env bash
# A whole launcher run against the same work done by the usual tools, side by side in one run:
#   launcher   the real Tolvane, three patch levels behind, from its start to the ready state
#              (version check, three downloads over HTTPS from a local nginx, three extractions;
#              packing off), timed from the program's start to its "ready" stage picture
#   tools      the same three downloads with the curl command line and the same extractions
#              with `unzip -q`, one after another
# Each archive is like the extraction benchmark's: FILES files in 40 folders, about MIB MiB,
# one third incompressible. The launcher's own timers add a fixed 1.0 s before the version
# check and 0.3 s per level; the figures are shown with and without that floor.
# Usage: bench/patch-run.sh BUILD_DIR   (RUNS=3, FILES=3000, MIB=120 by default)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
RUNS="${RUNS:-3}"
FILES="${FILES:-3000}"
MIB="${MIB:-120}"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
# shellcheck source=../tests/support/https-folder-server.sh
. "$ROOT/tests/support/https-folder-server.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-run-bench-XXXXXX")"
cleanup() {
    stop_https_folder_server
    rm -rf "$WORK"
}
trap cleanup EXIT

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

echo "cores (nproc): $(nproc)"
echo "runs per side: $RUNS (median shown); per level: $FILES files, about $MIB MiB"

# ---------------------------------------------------------------- the patch host
"$ROOT/tests/support/make-test-certs.sh" "$WORK/certs" >/dev/null
mkdir -p "$WORK/www/pc/jscs" "$WORK/www/pc/home"
echo "<html><body>news</body></html>" > "$WORK/www/pc/home/face.html"
for level in 1 2 3; do
    tree="$WORK/tree$level"
    python3 "$HERE/make-patch-tree.py" "$tree" "$FILES" 40 "$MIB"
    # Each level writes its own names, so the three extractions really add files.
    (cd "$tree" && for d in Data*; do mv "$d" "L${level}_$d"; done)
    printf '20261216000%d\r\n' $((level + 1)) > "$tree/2026OrvVerInfo_New.ver"
    (cd "$tree" && zip -q -r "$WORK/www/pc/jscs/20261216000$level.zip" .)
done
printf '202612160004' > "$WORK/www/pc/jscs/2026OrvVerInfo_New.ver"
du -sh "$WORK/www/pc/jscs" | awk '{ print "archives: " $1 }'

start_https_folder_server "$WORK/nginx" "$WORK/www" "$WORK/certs"
URL="https://localhost:$PORT/pc/jscs"

# ---------------------------------------------------------------- one run of each side
fresh_install() {
    rm -rf "$WORK/game"
    mkdir -p "$WORK/game"
    cp -r "$BUILD/game/." "$WORK/game/"
    cp -r "$ROOT/demo/install/." "$WORK/game/"
    printf '202612160001' > "$WORK/game/SelkaVerInfo.ver"
    : > "$WORK/game/_DONOTUSEENGINEPACK"
    printf '[Config]\ndataRoot=https://localhost:%s/\ncaFile=%s\n' "$PORT" "$WORK/certs/ca.pem" > "$WORK/game/debugcfg.ini"
}

launcher_once() {
    fresh_install
    local shots="$WORK/shots" start end pid
    rm -rf "$shots"
    start=$(now)
    (cd "$WORK/game" && XDG_RUNTIME_DIR="$WORK" TOLVANE_SCREENSHOT_DIR="$shots" \
        TOLVANE_MESSAGEBOX_LOG="$WORK/boxes.txt" exec ./Tolvane 2>/dev/null) &
    pid=$!
    until ls "$shots"/*-ready.png >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "launcher ended early" >&2; cat "$WORK/boxes.txt" >&2; exit 1; }
        sleep 0.01
    done
    end=$(now)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ "$(cat "$WORK/game/SelkaVerInfo.ver")" = "202612160004" ] || { echo "not at the newest level" >&2; exit 1; }
    echo "$end - $start" | bc -l
}

tools_once() {
    fresh_install
    local start end level
    start=$(now)
    for level in 1 2 3; do
        curl -s --cacert "$WORK/certs/ca.pem" -o "$WORK/game/SelkaPatch.orp" "$URL/20261216000$level.zip"
        unzip -q -o "$WORK/game/SelkaPatch.orp" -d "$WORK/game"
        rm -f "$WORK/game/SelkaPatch.orp"
    done
    end=$(now)
    echo "$end - $start" | bc -l
}

launcher_times=()
tools_times=()
for _ in $(seq 1 "$RUNS"); do
    launcher_times+=("$(launcher_once)")
    tools_times+=("$(tools_once)")
done
launcher=$(printf '%s\n' "${launcher_times[@]}" | median)
tools=$(printf '%s\n' "${tools_times[@]}" | median)
floor=1.9
work=$(echo "$launcher - $floor" | bc -l)
echo
printf 'launcher, start to ready      %7.2f s   (runs: %s)\n' "$launcher" "${launcher_times[*]}"
printf '  without the timers (%.1f s)  %7.2f s\n' "$floor" "$work"
printf 'curl + unzip                  %7.2f s   (runs: %s)\n' "$tools" "${tools_times[*]}"
echo "ratio tools / launcher:            $(ratio "$tools" "$launcher")"
echo "ratio tools / launcher w/o timers: $(ratio "$tools" "$work")"
