#!/usr/bin/env bash
# Repair of 1 % of a 10,000-file level: a release published with `patchtool publish` (manifests),
# an installation at its newest level, 100 of its files deleted or cut short, then repaired with
# `patchtool repair` (the launcher's repair: manifest, check of every file, range requests for
# the damaged entries, placement) against a local nginx over HTTPS. Figures: the bytes nginx
# sent for the repair against the level archive's size, and the repair's time against the peer:
# downloading the whole level archive (`patchtool fetch`) and extracting it (`patchtool extract`)
# in the same run. Also the quick check at start (sizes and times against the check cache, nothing
# damaged) against the full check of every file, on the same installation in the same run.
# Medians of RUNS runs (5 by default).
# Usage: bench/repair.sh BUILD_DIR
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
PATCHTOOL="$BUILD/tools/patchtool"
RUNS="${RUNS:-5}"
[ -x "$PATCHTOOL" ] || { echo "no $PATCHTOOL: build first" >&2; exit 1; }
for tool in nginx python3 bc; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
# shellcheck source=../tests/support/https-folder-server.sh
. "$ROOT/tests/support/https-folder-server.sh"
# shellcheck source=timing.sh
. "$HERE/timing.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-repair-XXXXXX")"
cleanup() {
    stop_https_folder_server
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "cores (nproc): $(nproc)"
echo "runs per side: $RUNS (median shown)"

CERTS="$WORK/certs"
"$ROOT/tests/support/make-test-certs.sh" "$CERTS" >/dev/null
# Level one: a single file; level two: 10,000 files (400 MiB), so that one archive brings them all.
mkdir -p "$WORK/t1" "$WORK/www"
echo "first" > "$WORK/t1/readme.txt"
python3 "$HERE/make-patch-tree.py" "$WORK/t2" 10000 40 400
cp "$WORK/t1/readme.txt" "$WORK/t2/readme.txt"
printf '000100000001 t1\n000100000002 t2\n' > "$WORK/levels.txt"
"$PATCHTOOL" publish "$WORK/levels.txt" -o "$WORK/www" >/dev/null
ARCHIVE="$WORK/www/pc/jscs/000100000001.zip"
SIZE=$(stat -c %s "$ARCHIVE")
start_https_folder_server "$WORK/nginx" "$WORK/www" "$CERTS"
URL="https://localhost:$PORT/pc/jscs/"
LOG="$WORK/nginx/access.log"
# Body bytes of the archive requests since the log was emptied (the combined format: the
# status, then the body bytes, after the quoted request).
archive_bytes() { awk '/\.zip HTTP/ { for (i = 1; i <= NF; i++) if ($i ~ /^HTTP\/1\.[01]"$/) { s += $(i + 2); break } } END { print s + 0 }' "$LOG"; }

# The installation at level two.
GAME="$WORK/game"
cp -r "$WORK/t2" "$GAME"
echo -n "000100000002" > "$GAME/SelkaVerInfo.ver"
mapfile -t ALL < <(cd "$GAME" && find . -name '*.dat' | sort)

# Damages 1 % of the files (every hundredth: half deleted, half cut short).
damage() {
    local i=0 f
    for f in "${ALL[@]}"; do
        if (( i % 100 == 0 )); then
            if (( (i / 100) % 2 == 0 )); then rm -f "$GAME/$f"; else truncate -s 100 "$GAME/$f"; fi
        fi
        i=$((i + 1))
    done
}

declare -a REPAIR PEER BYTES QUICK FULL
for _ in $(seq "$RUNS"); do
    # Nothing damaged: the full check, then the quick one (the full check fills the cache).
    FULL+=("$(seconds "$PATCHTOOL" repair "$GAME" "$URL" --ca "$CERTS/ca.pem")")
    QUICK+=("$(seconds "$PATCHTOOL" repair "$GAME" "$URL" --ca "$CERTS/ca.pem" --quick)")

    damage
    sync
    : > "$LOG"
    REPAIR+=("$(seconds "$PATCHTOOL" repair "$GAME" "$URL" --ca "$CERTS/ca.pem")")
    # Every file must be whole again.
    diff -rq "$WORK/t2" "$GAME" -x SelkaVerInfo.ver -x SelkaCheck.cache >/dev/null ||
        { echo "the repair left differences" >&2; exit 1; }
    for _ in $(seq 100); do [ -s "$LOG" ] && break; sleep 0.05; done
    sleep 0.2
    BYTES+=("$(archive_bytes)")

    rm -rf "$WORK/peer" "$WORK/peer.zip"
    start=$(now)
    "$PATCHTOOL" fetch "${URL}000100000001.zip" "$WORK/peer.zip" --ca "$CERTS/ca.pem" >/dev/null
    "$PATCHTOOL" extract "$WORK/peer.zip" "$WORK/peer" >/dev/null
    end=$(now)
    PEER+=("$(echo "$end - $start" | bc -l)")
done

repair=$(printf '%s\n' "${REPAIR[@]}" | median)
peer=$(printf '%s\n' "${PEER[@]}" | median)
bytes=$(printf '%s\n' "${BYTES[@]}" | median)
echo "level archive: $SIZE bytes, 10000 files; damaged: 100 files (1 %)"
echo "repair: archive bytes fetched (median) $bytes = $(echo "scale=4; $bytes / $SIZE" | bc -l) of the archive"
echo "repair (check of every file + fetch + placement): ${repair} s (median)"
echo "whole archive downloaded and extracted:           ${peer} s (median)"
echo "ratio repair / whole archive: $(ratio "$repair" "$peer")"
quick=$(printf '%s\n' "${QUICK[@]}" | median)
full=$(printf '%s\n' "${FULL[@]}" | median)
echo "quick check of 10000 files: ${quick} s; full check: ${full} s (medians); ratio quick / full: $(ratio "$quick" "$full")"
