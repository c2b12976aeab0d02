#!/usr/bin/env bash
# Patch engine benchmarks, each side by side with a peer tool in the same run:
#   download    a 512 MiB file from a local nginx over HTTPS into a file:
#               `patchtool fetch` (the launcher's client) against the curl command line
#   extraction  10,000 files in 40 folders, about 400 MiB, one third incompressible:
#               `patchtool extract` against Info-ZIP `unzip -q` and Python's zipfile, on all
#               cores and held to one core (the first this script may use); peak memory from
#               /usr/bin/time; what flushing the files to the disk costs (patchtool with and
#               without it); and the floor: the same files written from memory by
#               bench/extract/extract_floor (no archive, no inflating), with and without the
#               flush, on all cores and on one
#   one folder  20,000 small new files in a single folder: patchtool against unzip on all cores
#               and on one core, with peak memory, and patchtool without its final flush (unzip
#               flushes nothing); 10,000 and 40,000 of them on all cores, and
#               how patchtool's time grows from the one to the other
# Usage: bench/patch-engine.sh BUILD_DIR   (RUNS=5 by default; medians are printed;
#        PARTS="download extraction onefolder" by default)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
PATCHTOOL="$BUILD/tools/patchtool"
RUNS="${RUNS:-5}"
PARTS="${PARTS:-download extraction onefolder}"
wanted() { [[ " $PARTS " == *" $1 "* ]]; }
[ -x "$PATCHTOOL" ] || { echo "no $PATCHTOOL: build first" >&2; exit 1; }
for tool in nginx curl unzip zip python3 taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
# shellcheck source=../tests/support/https-folder-server.sh
. "$ROOT/tests/support/https-folder-server.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-bench-XXXXXX")"
cleanup() {
    stop_https_folder_server
    rm -rf "$WORK"
}
trap cleanup EXIT

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

# "One core" is the first core this script may run on (under `taskset -c 2-7`, core 2).
ONE_CORE="$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')"
echo "cores (nproc): $(nproc); one-core runs on core $ONE_CORE"
echo "runs per side: $RUNS (median shown)"
echo

# ---------------------------------------------------------------- download
if wanted download; then
CERTS="$WORK/certs"
"$ROOT/tests/support/make-test-certs.sh" "$CERTS"
mkdir -p "$WORK/www"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$WORK/www/patch.zip"
start_https_folder_server "$WORK/nginx" "$WORK/www" "$CERTS"
URL="https://localhost:$PORT/patch.zip"

# Two cases, alternating with curl in every run: a new file, and replacing the file the
# previous run left (truncating 512 MiB first costs both tools the same).
fetch_ours() { seconds "$PATCHTOOL" fetch "$URL" "$WORK/ours.zip" --ca "$CERTS/ca.pem"; }
fetch_curl() { seconds curl -s -o "$WORK/curl.zip" --cacert "$CERTS/ca.pem" "$URL"; }
ours=(); theirs=(); ours_re=(); theirs_re=()
for _ in $(seq "$RUNS"); do
    rm -f "$WORK/ours.zip" "$WORK/curl.zip"; sync
    ours+=("$(fetch_ours)")
    cmp -s "$WORK/ours.zip" "$WORK/www/patch.zip" || { echo "patchtool fetch delivered a different file" >&2; exit 1; }
    theirs+=("$(fetch_curl)")
    sync
    ours_re+=("$(fetch_ours)")
    cmp -s "$WORK/ours.zip" "$WORK/www/patch.zip" || { echo "patchtool fetch delivered a different file" >&2; exit 1; }
    theirs_re+=("$(fetch_curl)")
done
rm -f "$WORK/ours.zip" "$WORK/curl.zip"
echo "download 512 MiB over HTTPS from local nginx"
for case in new replace; do
    if [ "$case" = new ]; then
        t_ours=$(printf '%s\n' "${ours[@]}" | median); t_curl=$(printf '%s\n' "${theirs[@]}" | median)
    else
        t_ours=$(printf '%s\n' "${ours_re[@]}" | median); t_curl=$(printf '%s\n' "${theirs_re[@]}" | median)
    fi
    echo " into a $case file:"
    printf '  %-28s %8.3f s  %8.1f MiB/s\n' "patchtool fetch" "$t_ours" "$(echo "512 / $t_ours" | bc -l)"
    printf '  %-28s %8.3f s  %8.1f MiB/s\n' "curl" "$t_curl" "$(echo "512 / $t_curl" | bc -l)"
    echo "  throughput ratio patchtool/curl: $(ratio "$t_curl" "$t_ours") (goal >= 1.0)"
done
stop_https_folder_server
rm -rf "$WORK/www"
echo
fi

OUT="$WORK/out"
# Seconds and peak resident KiB of one extraction into an empty folder.
extract_once() {
    rm -rf "$OUT"; mkdir -p "$OUT"; sync
    local start end
    start=$(now)
    /usr/bin/time -f '%M' -o "$WORK/rss" "$@" >/dev/null 2>&1
    end=$(now)
    echo "$(echo "$end - $start" | bc -l) $(cat "$WORK/rss")"
}

# ---------------------------------------------------------------- extraction
if wanted extraction; then
python3 "$HERE/make-patch-tree.py" "$WORK/tree" 10000 40 400
(cd "$WORK/tree" && zip -q -r "$WORK/patch.zip" .)
echo "extraction: $(find "$WORK/tree" -type f | wc -l) files, $(du -sm "$WORK/tree" | cut -f1) MiB unpacked," \
     "archive $(( $(stat -c %s "$WORK/patch.zip") / 1024 / 1024 )) MiB"
# The tree stays for the floor: the same files written from memory (bench/extract/extract_floor).
FLOOR="$BUILD/bench/extract_floor"
floor_once() { rm -rf "$OUT"; mkdir -p "$OUT"; sync; "$@"; }

declare -A T M
SIDES=(patchtool patchtool_noflush unzip python patchtool_1core unzip_1core floor floor_noflush floor_1core)
for side in "${SIDES[@]}"; do T[$side]=""; M[$side]=0; done
for _ in $(seq "$RUNS"); do
    for side in "${SIDES[@]}"; do
        case $side in
        patchtool) r=$(extract_once "$PATCHTOOL" extract "$WORK/patch.zip" "$OUT") ;;
        patchtool_noflush) r=$(extract_once "$PATCHTOOL" extract "$WORK/patch.zip" "$OUT" --no-flush) ;;
        unzip) r=$(extract_once unzip -q "$WORK/patch.zip" -d "$OUT") ;;
        python) r=$(extract_once python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$WORK/patch.zip" "$OUT") ;;
        patchtool_1core) r=$(extract_once taskset -c "$ONE_CORE" "$PATCHTOOL" extract "$WORK/patch.zip" "$OUT") ;;
        unzip_1core) r=$(extract_once taskset -c "$ONE_CORE" unzip -q "$WORK/patch.zip" -d "$OUT") ;;
        floor) r="$(floor_once "$FLOOR" "$WORK/tree" "$OUT") 0" ;;
        floor_noflush) r="$(floor_once "$FLOOR" "$WORK/tree" "$OUT" --no-flush) 0" ;;
        floor_1core) r="$(floor_once taskset -c "$ONE_CORE" "$FLOOR" "$WORK/tree" "$OUT") 0" ;;
        esac
        T[$side]+="${r% *} "
        kb=${r#* }
        [ "$kb" -gt "${M[$side]}" ] && M[$side]=$kb
    done
done
declare -A MED
for side in "${SIDES[@]}"; do
    MED[$side]=$(printf '%s\n' ${T[$side]} | median)
    if [ "${M[$side]}" -gt 0 ]; then
        printf '  %-28s %8.3f s   peak RSS %6.1f MiB\n' "$side" "${MED[$side]}" "$(echo "${M[$side]} / 1024" | bc -l)"
    else
        printf '  %-28s %8.3f s   (the writing part only)\n' "$side" "${MED[$side]}"
    fi
done
echo "  speed-up patchtool vs unzip (all cores):  $(ratio "${MED[unzip]}" "${MED[patchtool]}") (goal >= 5 on 8 cores)"
echo "  speed-up patchtool vs python zipfile:     $(ratio "${MED[python]}" "${MED[patchtool]}")"
echo "  speed-up patchtool vs unzip (one core):   $(ratio "${MED[unzip_1core]}" "${MED[patchtool_1core]}") (goal >= 3)"
echo "  patchtool peak RSS: $(( M[patchtool] / 1024 )) MiB all cores, $(( M[patchtool_1core] / 1024 )) MiB one core (goal <= 64)"
echo "  flush to disk before success: $(echo "${MED[patchtool]} - ${MED[patchtool_noflush]}" | bc -l | xargs printf '%.3f') s" \
     "(patchtool/patchtool --no-flush: $(ratio "${MED[patchtool]}" "${MED[patchtool_noflush]}"))"
echo "  floor (the same files written from memory, no archive, no inflating; flushed as patchtool flushes):"
echo "    patchtool/floor: $(ratio "${MED[patchtool]}" "${MED[floor]}") all cores," \
     "$(ratio "${MED[patchtool_1core]}" "${MED[floor_1core]}") one core," \
     "$(ratio "${MED[patchtool_noflush]}" "${MED[floor_noflush]}") without the flush (1.0 = at the floor)"
rm -rf "$WORK/patch.zip" "$WORK/tree"
echo
fi

# ---------------------------------------------------------------- one folder
if wanted onefolder; then
echo "new files in one folder (1-4 KiB each; patchtool flushes them to the disk, unzip does not)"
declare -A ONE
for count in 20000 10000 40000; do
    rm -rf "$WORK/tree"
    python3 - "$WORK/tree/Data/Many" "$count" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
os.makedirs(folder)
for i in range(count):
    with open(os.path.join(folder, f"item{i:05d}.txt"), "w") as out:
        out.write(f"item {i}\n" * rng.randint(100, 400))
PY
    rm -f "$WORK/one.zip"
    (cd "$WORK/tree" && zip -q -r "$WORK/one.zip" .)
    rm -rf "$WORK/tree"
    # 20,000 files on all cores and on one core; the others on all cores, for the growth.
    cores=(all)
    [ "$count" -eq 20000 ] && cores=(all one)
    for where in "${cores[@]}"; do
        pin=()
        [ "$where" = one ] && pin=(taskset -c "$ONE_CORE")
        ours=(); theirs=(); unflushed=(); peak=0
        for _ in $(seq "$RUNS"); do
            r=$(extract_once "${pin[@]}" "$PATCHTOOL" extract "$WORK/one.zip" "$OUT"); ours+=("${r% *}")
            [ "${r#* }" -gt "$peak" ] && peak=${r#* }
            [ "$(find "$OUT/Data/Many" -type f | wc -l)" -eq "$count" ] || { echo "patchtool left files out" >&2; exit 1; }
            r=$(extract_once "${pin[@]}" unzip -q "$WORK/one.zip" -d "$OUT"); theirs+=("${r% *}")
            if [ "$count" -eq 20000 ]; then
                r=$(extract_once "${pin[@]}" "$PATCHTOOL" extract "$WORK/one.zip" "$OUT" --no-flush); unflushed+=("${r% *}")
            fi
        done
        t_ours=$(printf '%s\n' "${ours[@]}" | median)
        t_unzip=$(printf '%s\n' "${theirs[@]}" | median)
        [ "$where" = all ] && ONE[$count]=$t_ours
        goal=">= 2.5"; label="all cores"
        [ "$where" = one ] && { goal=">= 1.0"; label="one core"; }
        printf '  %6d files, %-9s patchtool %7.3f s (peak RSS %5.1f MiB)   unzip %7.3f s   speed-up vs unzip %s (goal %s)\n' \
            "$count" "$label" "$t_ours" "$(echo "$peak / 1024" | bc -l)" "$t_unzip" "$(ratio "$t_unzip" "$t_ours")" "$goal"
        if [ "${#unflushed[@]}" -gt 0 ]; then
            t_unflushed=$(printf '%s\n' "${unflushed[@]}" | median)
            printf '  %6d files, %-9s patchtool --no-flush %7.3f s (unzip flushes nothing either)   speed-up vs unzip %s\n' \
                "$count" "$label" "$t_unflushed" "$(ratio "$t_unzip" "$t_unflushed")"
        fi
    done
done
echo "  patchtool time 40,000 / 10,000 files: $(ratio "${ONE[40000]}" "${ONE[10000]}") (4 = linear growth)"
fi
