#!/usr/bin/env bash
# Resumable patch download: a 200 MiB archive from a local nginx over HTTPS, fetched with
# `patchtool fetch --resume` (the launcher's resumable download), killed (SIGKILL, as a machine
# switched off or a launcher ended from the task manager) five times at random moments, then let
# run to the end. Figures: the bytes nginx sent over all six requests (its access log) against
# the archive size, and the same for curl's own resume (`curl -C -`) cut at the same moments.
# nginx is held to 50 MiB/s so that a cut can land anywhere in the file.
# Usage: bench/patch-resume.sh BUILD_DIR   (RUNS=5 by default; medians are printed)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
PATCHTOOL="$BUILD/tools/patchtool"
RUNS="${RUNS:-5}"
[ -x "$PATCHTOOL" ] || { echo "no $PATCHTOOL: build first" >&2; exit 1; }
for tool in nginx curl zip timeout python3 bc; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
# shellcheck source=../tests/support/https-folder-server.sh
. "$ROOT/tests/support/https-folder-server.sh"
# shellcheck source=timing.sh
. "$HERE/timing.sh"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-resume-XXXXXX")"
cleanup() {
    stop_https_folder_server
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "cores (nproc): $(nproc)"
echo "runs per side: $RUNS (median shown)"

CERTS="$WORK/certs"
"$ROOT/tests/support/make-test-certs.sh" "$CERTS" >/dev/null
mkdir -p "$WORK/www" "$WORK/tree/Data"
for i in $(seq 0 24); do head -c $((8 * 1024 * 1024)) /dev/urandom > "$WORK/tree/Data/part$i.bin"; done
(cd "$WORK/tree" && zip -q -0 -r "$WORK/www/patch.zip" Data)
SIZE=$(stat -c %s "$WORK/www/patch.zip")
start_https_folder_server "$WORK/nginx" "$WORK/www" "$CERTS" "limit_rate 50m;"
URL="https://localhost:$PORT/patch.zip"
LOG="$WORK/nginx/access.log"

# Body bytes nginx logged since the log was emptied.
sent_bytes() { awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^HTTP\/1\.[01]"$/) { s += $(i + 2); break } } END { print s + 0 }' "$LOG"; }

# One run of a side: five kills at random moments, then to the end; prints sent / size.
run_side() {
    local side="$1" out="$WORK/out.zip" cut
    rm -f "$out" "$out.partial" "$out.partial.info"
    : > "$LOG"
    for cut in "${CUTS[@]}"; do
        case $side in
        patchtool) timeout -s KILL "$cut" "$PATCHTOOL" fetch "$URL" "$out" --ca "$CERTS/ca.pem" --resume >/dev/null 2>&1 || true ;;
        curl) timeout -s KILL "$cut" curl -s -C - -o "$out" --cacert "$CERTS/ca.pem" "$URL" >/dev/null 2>&1 || true ;;
        esac
    done
    case $side in
    patchtool) "$PATCHTOOL" fetch "$URL" "$out" --ca "$CERTS/ca.pem" --resume >/dev/null ;;
    curl) curl -s -C - -o "$out" --cacert "$CERTS/ca.pem" "$URL" >/dev/null ;;
    esac
    cmp -s "$out" "$WORK/www/patch.zip" || { echo "$side delivered a different file" >&2; exit 1; }
    # nginx writes the log line of a request once it has ended: wait for all six.
    local _
    for _ in $(seq 100); do [ "$(wc -l < "$LOG")" -ge 6 ] && break; sleep 0.05; done
    echo "scale=4; $(sent_bytes) / $SIZE" | bc -l
}

declare -a OURS THEIRS
for _ in $(seq "$RUNS"); do
    CUTS=()
    for _ in 1 2 3 4 5; do CUTS+=("$(python3 -c 'import random; print("%.2f" % random.uniform(0.1, 0.7))')"); done
    OURS+=("$(run_side patchtool)")
    THEIRS+=("$(run_side curl)")
done
# The last patchtool download must also unpack.
rm -rf "$WORK/unpacked"
"$PATCHTOOL" fetch "$URL" "$WORK/final.zip" --ca "$CERTS/ca.pem" --resume >/dev/null
"$PATCHTOOL" extract "$WORK/final.zip" "$WORK/unpacked" >/dev/null
cmp -s "$WORK/unpacked/Data/part7.bin" "$WORK/tree/Data/part7.bin" || { echo "extraction differs" >&2; exit 1; }

echo
echo "resume: $((SIZE / 1024 / 1024)) MiB archive, five SIGKILLs at random moments, then to the end"
printf '  %-28s %8s x archive size (goal < 1.3)\n' "patchtool fetch --resume" "$(printf '%s\n' "${OURS[@]}" | median)"
printf '  %-28s %8s x archive size\n' "curl -C -" "$(printf '%s\n' "${THEIRS[@]}" | median)"
echo "  per run, patchtool: ${OURS[*]}"
