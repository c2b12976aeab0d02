#!/usr/bin/env bash
# `patchtool extract` built for Windows, under Wine, against the Linux build on the same
# archive: 10,000 files in 40 folders (about 100 MiB, one third incompressible). Every run's
# output is compared with the source tree byte for byte. A figure, not a goal: Wine's file
# system layer is not Windows'. Kinds of program the machine cannot run (32-bit Windows where
# the kernel runs no 32-bit programs) are reported and left out.
# Usage: bench/windows-extract.sh BUILD_DIR   (RUNS=3 by default; medians are printed)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
RUNS="${RUNS:-3}"
LINUX_TOOL="$BUILD/tools/patchtool"
RUN_UNDER_WINE="$ROOT/tests/windows/run-under-wine.sh"
[ -x "$LINUX_TOOL" ] || { echo "no $LINUX_TOOL: build first" >&2; exit 1; }
for tool in zip python3 wine; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# shellcheck source=timing.sh
. "$HERE/timing.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-winbench-XXXXXX")"
export WINEPREFIX="$BUILD/wine-prefix"
cleanup() {
    # The Wine server this script kept running for the timed runs.
    wineserver -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "cores (nproc): $(nproc)"
echo "runs per side: $RUNS (median shown)"

python3 "$HERE/make-patch-tree.py" "$WORK/tree" 10000 40 100
(cd "$WORK/tree" && zip -q -r "$WORK/patch.zip" .)
echo "archive: $(find "$WORK/tree" -type f | wc -l) files, $(du -sm "$WORK/tree" | cut -f1) MiB unpacked," \
    "$(($(stat -c %s "$WORK/patch.zip") / 1024 / 1024)) MiB packed"

"$RUN_UNDER_WINE" --init >/dev/null 2>&1
# One Wine server for all runs, so that no run pays for starting it.
wineserver -p

OUT="$WORK/out"
# Runs one extraction into an empty folder; prints its seconds, or fails when the output
# differs from the tree in any byte.
extract_once() {
    rm -rf "$OUT"
    mkdir -p "$OUT"
    local t
    t=$(seconds "$@")
    diff -r -q "$WORK/tree" "$OUT" >/dev/null || { echo "$*: output differs from the archive's tree" >&2; return 1; }
    echo "$t"
}

declare -A MED EXE
sides=(linux)
for arch in x86_64 i686; do
    # A build with the Qt tool chain links patchtool with libcurl: the game folder's copy finds
    # its DLLs beside it.
    exe="$BUILD/windows-$arch/game/patchtool.exe"
    [ -f "$exe" ] || exe="$BUILD/windows-$arch/tools/patchtool.exe"
    if [ ! -f "$exe" ]; then
        echo "windows-$arch: no $exe, left out"
        continue
    fi
    # The exit code 77 of run-under-wine.sh: this kind of program cannot run here.
    rc=0
    "$RUN_UNDER_WINE" "$exe" >/dev/null 2>"$WORK/probe.txt" || rc=$?
    if [ "$rc" -eq 77 ]; then
        echo "windows-$arch: $(sed 's/^run-under-wine: //' "$WORK/probe.txt")"
        continue
    fi
    sides+=("windows-$arch")
    EXE[windows-$arch]=$exe
done

for side in "${sides[@]}"; do
    times=()
    for _ in $(seq "$RUNS"); do
        case $side in
        linux) times+=("$(extract_once "$LINUX_TOOL" extract "$WORK/patch.zip" "$OUT")") ;;
        windows-*)
            # Z: is the Unix root in every Wine prefix.
            times+=("$(extract_once "$RUN_UNDER_WINE" "${EXE[$side]}" extract \
                "Z:$WORK/patch.zip" "Z:$OUT")")
            ;;
        esac
    done
    MED[$side]=$(printf '%s\n' "${times[@]}" | median)
    printf '  %-34s %8.3f s   (runs: %s)\n' "patchtool extract, $side" "${MED[$side]}" "${times[*]}"
done
for side in "${sides[@]}"; do
    [ "$side" = linux ] && continue
    echo "  time ratio $side under Wine / linux: $(ratio "${MED[$side]}" "${MED[linux]}")"
done
echo "  every extraction matched the source tree byte for byte"
