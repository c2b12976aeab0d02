#!/usr/bin/env bash
# Packing throughput: the launcher's packing thread with the stand-in engine against `tar cf` of
# the same folders, on a generated "Data\3DData" of 10,000 files in 40 folders (~400 MiB, one
# third incompressible). Both run from a warm page cache; each packing run starts from a fresh
# hard-linked copy of the tree, since packing removes the loose files it packed. The packs are
# deflated (level 2) and flushed to disk before they replace old ones; tar does neither, so a
# compressing peer is printed for scale.
#   bench/packing.sh BUILD_DIR [RUNS]
set -euo pipefail

BUILD="$(cd "${1:?usage: bench/packing.sh BUILD_DIR [RUNS]}" && pwd)"
RUNS="${2:-5}"
RUNNER="$BUILD/bench/packing_run"
for f in "$RUNNER" "$BUILD/game/libGrallicGXExecutive.so" "$BUILD/game/libGrallicFileStorage.so"; do
    [ -e "$f" ] || { echo "missing $f (build first)" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/selka-packing-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
TREE="$WORK/tree"

python3 - "$TREE/Data/3DData" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261216)
# Two pools to cut files from: random bytes, and text-like data that deflates to about a third.
noise = os.urandom(8 << 20)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
text = bytearray()
while len(text) < (8 << 20):
    text += b" ".join(rng.choice(words) for _ in range(64)) + b"\n"
text = bytes(text)
total = 0
for folder in range(40):
    path = os.path.join(root, "model%02d" % folder)
    os.makedirs(path)
    for i in range(250):
        size = rng.randint(8 << 10, 72 << 10)
        pool = noise if (folder * 250 + i) % 3 == 0 else text
        start = rng.randint(0, len(pool) - size)
        with open(os.path.join(path, "mesh%03d.dat" % i), "wb") as f:
            f.write(pool[start:start + size])
        total += size
print("tree: 10000 files in 40 folders, %.1f MiB" % (total / (1 << 20)))
PY
BYTES=$(du -sb "$TREE/Data/3DData" | cut -f1)

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
calc() { awk "BEGIN {print $*}"; }

# Warm the cache for both contenders.
tar cf - -C "$TREE/Data/3DData" . >/dev/null

PACK_TIMES=() TAR_TIMES=() GZIP_TIMES=()
for run in $(seq "$RUNS"); do
    GAME="$WORK/game$run"
    mkdir -p "$GAME"
    cp -al "$TREE/Data" "$GAME/"
    cp "$BUILD/game/libGrallicGXExecutive.so" "$BUILD/game/libGrallicFileStorage.so" "$GAME/"
    start=$(now)
    (cd "$GAME" && "$RUNNER" >/dev/null)
    PACK_TIMES+=("$(calc "$(now) - $start")")
    left=$(find "$GAME/Data/3DData" -type f ! -name '*.pak' | wc -l)
    packs=$(find "$GAME/Data/3DData" -name '*.pak' | wc -l)
    [ "$left" -eq 0 ] && [ "$packs" -eq 40 ] || { echo "run $run: $packs packs, $left loose files left" >&2; exit 1; }
    PACK_BYTES=$(du -cb "$GAME"/Data/3DData/*.pak | tail -1 | cut -f1)
    rm -rf "$GAME"

    start=$(now)
    tar cf "$WORK/out.tar" -C "$TREE/Data/3DData" .
    TAR_TIMES+=("$(calc "$(now) - $start")")
    TAR_BYTES=$(stat -c %s "$WORK/out.tar")
    rm -f "$WORK/out.tar"

    # For scale: the same folders compressed as well, single-threaded.
    start=$(now)
    tar cf - -C "$TREE/Data/3DData" . | gzip -1 >"$WORK/out.tar.gz"
    GZIP_TIMES+=("$(calc "$(now) - $start")")
    GZIP_BYTES=$(stat -c %s "$WORK/out.tar.gz")
    rm -f "$WORK/out.tar.gz"
done

PACK_MED=$(printf '%s\n' "${PACK_TIMES[@]}" | median)
TAR_MED=$(printf '%s\n' "${TAR_TIMES[@]}" | median)
GZIP_MED=$(printf '%s\n' "${GZIP_TIMES[@]}" | median)
MIB=$(calc "$BYTES / 1048576")
echo "cores (nproc): $(nproc)"
echo "runs: $RUNS"
printf 'packing (launcher thread + stand-in engine): median %.3f s, %.0f MiB/s  [runs: %s]\n' \
    "$PACK_MED" "$(calc "$MIB / $PACK_MED")" "$(printf '%.3f ' "${PACK_TIMES[@]}")"
printf 'tar cf of the same folders:                  median %.3f s, %.0f MiB/s  [runs: %s]\n' \
    "$TAR_MED" "$(calc "$MIB / $TAR_MED")" "$(printf '%.3f ' "${TAR_TIMES[@]}")"
printf 'tar cf | gzip -1 (for scale):                median %.3f s, %.0f MiB/s  [runs: %s]\n' \
    "$GZIP_MED" "$(calc "$MIB / $GZIP_MED")" "$(printf '%.3f ' "${GZIP_TIMES[@]}")"
printf 'ratio packing / tar cf (time): %.2f\n' "$(calc "$PACK_MED / $TAR_MED")"
printf 'ratio packing / tar cf | gzip -1 (time): %.2f\n' "$(calc "$PACK_MED / $GZIP_MED")"
printf 'output: packs %.1f MiB, tar %.1f MiB, tar.gz %.1f MiB (input %.1f MiB)\n' \
    "$(calc "$PACK_BYTES / 1048576")" "$(calc "$TAR_BYTES / 1048576")" "$(calc "$GZIP_BYTES / 1048576")" "$MIB"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
