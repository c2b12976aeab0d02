#!/usr/bin/env bash
# The launcher's start-up from outside, beside a minimal Qt Widgets program that shows one
# window of the same size, measured in the same run:
#   map      exec to the first window mapped on the X server (startup_probe watches MapNotify)
#   memory   PSS of the program and every process it started, 3 s after exec, at rest
# Tolvane runs from a game folder with the demo skin and no reachable patch host, once with the
# notice page (served on loopback, so the page really shows) and once without a notice address
# ("noticePage=0"). Every figure is the median of RUNS runs (default 7), taken quiet and again
# with one busy thread per core; the programs take turns within each round.
# Other launcher builds given after the build folder (e.g. one of main) run as peers in the same
# rounds, from the same game folder.
# Usage: bench/startup.sh BUILD_DIR [OTHER_TOLVANE...]   (needs a display; xvfb-run without one)
set -euo pipefail

BUILD="$(cd "${1:?usage: $0 BUILD_DIR [OTHER_TOLVANE...]}" && pwd)"
shift
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
RUNS="${RUNS:-7}"
REST_MS="${REST_MS:-3000}"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$@"
fi
cmake --build "$BUILD" --target startup_probe minimal_window Tolvane >/dev/null

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/selka-startup-bench-XXXXXX")"
BUSY_PIDS=()
SERVER_PID=
cleanup() {
    [ "${#BUSY_PIDS[@]}" -eq 0 ] || kill "${BUSY_PIDS[@]}" 2>/dev/null || true
    [ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# The notice page on a loopback port; the patch files are not there, so no patch host answers.
mkdir -p "$WORK/www/pc/home"
cp "$ROOT/demo/patchhost/face.html" "$WORK/www/pc/home/face.html"
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$WORK/www" "$PORT" >/dev/null 2>&1 &
SERVER_PID=$!

# Two game folders: with the notice page and without a notice address.
make_game() {
    mkdir -p "$WORK/$1"
    cp -r "$BUILD/game/." "$WORK/$1/"
    cp -r "$ROOT/demo/install/." "$WORK/$1/"
    printf '[Config]\ndataRoot=http://127.0.0.1:%s/\n%s' "$PORT" "$2" >"$WORK/$1/debugcfg.ini"
    local i=0 peer
    for peer in "${PEERS[@]}"; do
        i=$((i + 1))
        cp "$peer" "$WORK/$1/Tolvane-peer$i"
    done
}
PEERS=("$@")
make_game notice ""
make_game plain "noticePage=0
"
mkdir -m 700 -p "$WORK/runtime"

# The minimal program's window takes the size of the skin's background.
SIZE=$(python3 - "$WORK/plain/system/skin/background.bmp" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(26)
width, height = struct.unpack("<ii", head[18:26])
print(width, abs(height))
PY
)

# name|folder|program
PROGRAMS=("minimal Qt window|plain|$BUILD/bench/minimal_window $SIZE"
          "Tolvane, notice page|notice|./Tolvane"
          "Tolvane, no notice address|plain|./Tolvane")
for i in $(seq "${#PEERS[@]}"); do
    PROGRAMS+=("peer $i (${PEERS[$((i - 1))]}), notice page|notice|./Tolvane-peer$i"
               "peer $i, noticePage=0 set|plain|./Tolvane-peer$i")
done

RESULTS="$WORK/results"
: >"$RESULTS"
round() { # $1: quiet|busy
    local entry name folder program rest out
    rest=$REST_MS
    [ "$1" = quiet ] || rest=0
    for entry in "${PROGRAMS[@]}"; do
        IFS='|' read -r name folder program <<<"$entry"
        # shellcheck disable=SC2086
        out=$(cd "$WORK/$folder" && XDG_RUNTIME_DIR="$WORK/runtime" TOLVANE_MESSAGEBOX_LOG="$WORK/boxes.txt" \
            "$BUILD/bench/startup_probe" "$rest" $program 2>/dev/null) || { echo "no window: $name" >&2; continue; }
        local pair
        for pair in $out; do echo "$1|$name|${pair%%=*}|${pair#*=}"; done >>"$RESULTS"
    done
}

echo "cores (nproc): $(nproc); runs: $RUNS (medians); minimal window: ${SIZE/ /x}; rest before PSS: $REST_MS ms"
for r in $(seq "$RUNS"); do round quiet; done
for c in $(seq "$(nproc)"); do (while :; do :; done) & BUSY_PIDS+=($!); done
for r in $(seq "$RUNS"); do round busy; done
kill "${BUSY_PIDS[@]}" 2>/dev/null || true
BUSY_PIDS=()

python3 - "$RESULTS" "${#PROGRAMS[@]}" <<'PY'
import statistics, sys
values = {}
order = []
for line in open(sys.argv[1]):
    load, name, key, value = line.rstrip("\n").split("|")
    if name not in order:
        order.append(name)
    values.setdefault((load, name, key), []).append(float(value))
med = lambda load, name, key: statistics.median(values[(load, name, key)]) if (load, name, key) in values else float("nan")
minimal = order[0]
print(f"{'':44} {'map quiet':>10} {'x min':>6} {'map busy':>10} {'x min':>6} {'PSS MiB':>9} {'x min':>6} procs")
for name in order:
    q, b = med("quiet", name, "map_ms"), med("busy", name, "map_ms")
    pss = med("quiet", name, "pss_kib") / 1024
    procs = med("quiet", name, "processes")
    print(f"{name[:44]:44} {q:8.0f}ms {q / med('quiet', minimal, 'map_ms'):5.2f}x {b:8.0f}ms "
          f"{b / med('busy', minimal, 'map_ms'):5.2f}x {pss:9.1f} {pss * 1024 / med('quiet', minimal, 'pss_kib'):5.2f}x {procs:4.0f}")
print("goals: map <= 250 ms and <= 2.00 x the minimal window (quiet and busy); PSS <= 120 MiB with the "
      "notice page; without a notice address PSS <= 1.50 x the minimal window")
def verdict(ok):
    return "met" if ok else "NOT met"
n, p = "Tolvane, notice page", "Tolvane, no notice address"
mq, mb, mp = (med(l, minimal, k) for l, k in (("quiet", "map_ms"), ("busy", "map_ms"), ("quiet", "pss_kib")))
for name in (n, p):
    q, b = med("quiet", name, "map_ms"), med("busy", name, "map_ms")
    print(f"{name}: map quiet <= 250 ms {verdict(q <= 250)}, <= 2 x minimal {verdict(q <= 2 * mq)}; "
          f"map busy <= 250 ms {verdict(b <= 250)}, <= 2 x minimal {verdict(b <= 2 * mb)}")
print(f"{n}: PSS {verdict(med('quiet', n, 'pss_kib') / 1024 <= 120)}")
print(f"{p}: PSS {verdict(med('quiet', p, 'pss_kib') <= 1.5 * mp)}")
PY
