#!/usr/bin/env bash
# Checking an installation: `patchtool verify` (the launcher's check: every file hashed with
# SHA-256 on all cores) against `sha256sum` over the same files, one process and one per core, on
# a generated tree of 10,000 files (~400 MiB, a third incompressible) described by a manifest.
# Everything runs from a warm page cache (the machine is shared; caches are not dropped), so the
# figures compare hashing and file handling, not the disk. Also the quick check of every start:
# sizes and modification times against the cache of the previous check.
#   bench/verify.sh BUILD_DIR [RUNS]
set -euo pipefail

BUILD="$(cd "${1:?usage: bench/verify.sh BUILD_DIR [RUNS]}" && pwd)"
RUNS="${2:-5}"
TOOL="$BUILD/tools/patchtool"
[ -x "$TOOL" ] || { echo "missing $TOOL (build first)" >&2; exit 1; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/selka-verify-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
GAME="$WORK/game"
python3 "$HERE/make-patch-tree.py" "$GAME" 10000 40 400
mkdir -p "$WORK/pc/jscs"
MANIFEST="$WORK/pc/jscs/202612170001.manifest"
# The manifest as publish writes it (every file in no archive: only the check is measured).
python3 - "$GAME" "$MANIFEST" <<'PY'
import hashlib, os, sys
root, out = sys.argv[1], sys.argv[2]
files = []
for folder, _, names in os.walk(root):
    for name in names:
        path = os.path.join(folder, name)
        game = os.path.relpath(path, root).replace("/", "\\")
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        files.append((game.lower(), game, os.path.getsize(path), digest))
files.sort()
with open(out, "w", newline="\n") as f:
    f.write("selka-manifest\t1\nlevel\t202612170001\n")
    for _, game, size, digest in files:
        f.write("file\t%s\t%d\t%s\t-\t0\t0\t0\t00000000\t\n" % (game, size, digest))
    f.write("end\t%d\n" % len(files))
PY
FILES=$(find "$GAME" -type f | wc -l)
BYTES=$(du -sb "$GAME" | cut -f1)
CORES=$(nproc)
echo "tree: $FILES files, $(awk "BEGIN {printf \"%.1f\", $BYTES / 1048576}") MiB; $CORES cores"

# shellcheck source=timing.sh
. "$HERE/timing.sh"

verify_full() { "$TOOL" verify "$GAME" "$MANIFEST"; }
verify_quick() { "$TOOL" verify "$GAME" "$MANIFEST" --quick --cache "$WORK/verify.cache"; }
sha_one() { (cd "$GAME" && find . -type f -print0 | xargs -0 sha256sum); }
sha_all() { (cd "$GAME" && find . -type f -print0 | xargs -0 -P "$CORES" -n 64 sha256sum); }

# Warm the cache, and check that the check finds the tree sound.
sha_one >/dev/null
verify_full | grep -q '"damaged":0,' || { echo "verify does not find the tree sound" >&2; verify_full | tail -3 >&2; exit 1; }
verify_quick >/dev/null
verify_quick | grep -q '"filesRead":0,' || { echo "the quick check read files" >&2; exit 1; }

FULL=() QUICK=() ONE=() ALL=()
for _ in $(seq "$RUNS"); do
    FULL+=("$(seconds verify_full)")
    ONE+=("$(seconds sha_one)")
    ALL+=("$(seconds sha_all)")
    QUICK+=("$(seconds verify_quick)")
done
full=$(printf '%s\n' "${FULL[@]}" | median)
quick=$(printf '%s\n' "${QUICK[@]}" | median)
one=$(printf '%s\n' "${ONE[@]}" | median)
all=$(printf '%s\n' "${ALL[@]}" | median)
mib() { awk "BEGIN {printf \"%.0f\", $BYTES / 1048576 / $1}"; }
echo "medians of $RUNS runs:"
printf '  patchtool verify (all cores)        %6.3f s  %5s MiB/s\n' "$full" "$(mib "$full")"
printf '  sha256sum, one process              %6.3f s  %5s MiB/s\n' "$one" "$(mib "$one")"
printf '  sha256sum, %2d processes             %6.3f s  %5s MiB/s\n' "$CORES" "$all" "$(mib "$all")"
printf '  patchtool verify --quick (cached)   %6.3f s\n' "$quick"
echo "ratios (peer time / verify time; above 1: verify is faster):"
echo "  sha256sum one process / verify:    $(ratio "$one" "$full")"
echo "  sha256sum $CORES processes / verify:    $(ratio "$all" "$full")"
echo "  full verify / quick check:         $(ratio "$full" "$quick")"
