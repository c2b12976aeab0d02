#!/usr/bin/env bash
# A build folder configured while the cache held no Windows tool chain (not even the cache folder)
# is configured again by the next build once a chain is finished there, and then takes it; a
# build with nothing new in the cache leaves the configuration alone.
#   toolchain-reconfigure-test.sh SOURCE_DIR
set -euo pipefail
SOURCE="${1:?source folder}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export SELKA_WINDOWS_TOOLCHAIN_CACHE="$WORK/cache"
BUILD="$WORK/build"
RECORD="$BUILD/windows-x86_64.toolchain"

cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$WORK/configure.log" 2>&1 ||
    { cat "$WORK/configure.log"; exit 1; }
if [ ! -f "$RECORD" ]; then
    echo "no x86_64 mingw-w64 compiler: nothing to configure for Windows"
    exit 0
fi
failures=0
grep -q 'mingw-w64-x86_64.cmake' "$RECORD" ||
    { echo "FAILED: without a chain the Qt-free tool chain file: $(cat "$RECORD")"; failures=$((failures + 1)); }

ninja -C "$BUILD" build.ninja >"$WORK/unchanged.log" 2>&1
grep -q 'no work to do' "$WORK/unchanged.log" ||
    { echo "FAILED: a build with nothing new in the cache configured again:"; cat "$WORK/unchanged.log"; failures=$((failures + 1)); }

# What a finished deps/windows-toolchain.sh leaves: the chain's folder, then its pointer.
sleep 1
chain="$SELKA_WINDOWS_TOOLCHAIN_CACHE/x86_64-test"
mkdir -p "$chain/prefix/lib/cmake/Qt5" "$chain/stamps"
touch "$chain/toolchain.cmake"
echo x86_64-test >"$SELKA_WINDOWS_TOOLCHAIN_CACHE/x86_64.complete.tmp"
mv "$SELKA_WINDOWS_TOOLCHAIN_CACHE/x86_64.complete.tmp" "$SELKA_WINDOWS_TOOLCHAIN_CACHE/x86_64.complete"

ninja -C "$BUILD" build.ninja >"$WORK/reconfigure.log" 2>&1 ||
    { cat "$WORK/reconfigure.log"; exit 1; }
grep -q -- "-DSELKA_WINDOWS_TOOLCHAIN=$chain" "$RECORD" ||
    { echo "FAILED: the finished chain was not taken: $(cat "$RECORD")"; cat "$WORK/reconfigure.log"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "toolchain reconfigure: 3 checks passed"
exit "$failures"
