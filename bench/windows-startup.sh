#!/usr/bin/env bash
# Start-up of the launcher to its window: Tolvane.exe of each Windows build under Wine beside the
# Linux Tolvane, in the same run, each started in a copy of its game folder with the demo skin and
# a patch host nothing answers on. The time runs from the start of the process until the X server
# shows a window of it (xdotool). A figure, not a goal: Wine is not Windows. The Wine server is
# kept running, so no run pays for starting it; one run of each side before the timed ones warms
# the file cache.
# Usage: bench/windows-startup.sh BUILD_DIR   (RUNS=7 by default; medians are printed; needs a
# display: ./dev bench runs under Xvfb when there is none)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
RUNS="${RUNS:-7}"
RUN_UNDER_WINE="$ROOT/tests/windows/run-under-wine.sh"
for tool in xdotool wine; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24 -dpi 96" "$0" "$@"
fi

# shellcheck source=timing.sh
. "$HERE/timing.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-startbench-XXXXXX")"
export WINEPREFIX="$BUILD/wine-prefix"
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

"$RUN_UNDER_WINE" --init >/dev/null 2>&1
wineserver -p

# A game folder for side $1 from the build's folder $2, with the demo installation's files.
prepare() {
    local folder="$WORK/$1"
    mkdir -p "$folder"
    cp -r "$2/." "$folder/"
    cp -r "$ROOT/demo/install/." "$folder/"
    printf '[Config]\r\ndataRoot=https://localhost:9/\r\n' >"$folder/debugcfg.ini"
    echo "$folder"
}

# Seconds from the start of "$@" (in folder $1) until a window of it is visible; the program is
# ended afterwards.
start_once() {
    local folder=$1 start end pid
    shift
    start=$(now)
    (cd "$folder" && exec "$@") >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the launcher ended without a window" >&2; return 1; }
        sleep 0.02
    done
    end=$(now)
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The single-instance guard lives as long as the process; give Wine a moment to let it go.
    sleep 0.5
    echo "$end - $start" | bc -l
}

declare -A MED COMMAND FOLDER
sides=(linux)
FOLDER[linux]=$(prepare linux "$BUILD/game")
COMMAND[linux]="./Tolvane"
for arch in x86_64 i686; do
    game="$BUILD/windows-$arch/game"
    if [ ! -f "$game/Tolvane.exe" ]; then
        echo "windows-$arch: no $game/Tolvane.exe, left out"
        continue
    fi
    sides+=("windows-$arch")
    FOLDER[windows-$arch]=$(prepare "windows-$arch" "$game")
    COMMAND[windows-$arch]="$RUN_UNDER_WINE Tolvane.exe"
done

echo "cores (nproc): $(nproc)"
echo "runs per side: $RUNS after one warm-up run (median shown)"
for side in "${sides[@]}"; do
    # shellcheck disable=SC2086 # the command is a program and its arguments
    start_once "${FOLDER[$side]}" ${COMMAND[$side]} >/dev/null
done
for side in "${sides[@]}"; do
    times=()
    for _ in $(seq "$RUNS"); do
        # shellcheck disable=SC2086
        times+=("$(start_once "${FOLDER[$side]}" ${COMMAND[$side]})")
    done
    MED[$side]=$(printf '%s\n' "${times[@]}" | median)
    printf '  %-34s %8.3f s   (runs: %s)\n' "Tolvane start-up to window, $side" "${MED[$side]}" \
        "$(printf '%.3f ' "${times[@]}")"
done
for side in "${sides[@]}"; do
    [ "$side" = linux ] && continue
    echo "  time ratio $side under Wine / linux: $(ratio "${MED[$side]}" "${MED[linux]}")"
done
