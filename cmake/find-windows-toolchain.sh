#!/usr/bin/env bash
# Prints the folder of the newest complete Windows tool chain for an architecture (x86_64 or
# i686) in the cache deps/windows-toolchain.sh fills; exits 1 when there is none.
#   cmake/find-windows-toolchain.sh x86_64
# A finished run of deps/windows-toolchain.sh names its folder in "<arch>.complete" beside the
# folders. A folder built before that pointer existed counts as complete when every library
# step left its stamp; of those the one finished last is taken.
#   cmake/find-windows-toolchain.sh --cache     prints the cache folder itself
set -euo pipefail
ARCH="${1:?name the architecture: x86_64 or i686}"
CACHE="${SELKA_WINDOWS_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/selka-windows-toolchain}"
if [ "$ARCH" = --cache ]; then
    echo "$CACHE"
    exit 0
fi
LIBRARY_STEPS=(sqlite3 qtbase zlib libdeflate openssl curl)

usable() {
    [ -f "$1/toolchain.cmake" ] && [ -d "$1/prefix/lib/cmake/Qt5" ]
}

if [ -f "$CACHE/$ARCH.complete" ]; then
    folder="$CACHE/$(cat "$CACHE/$ARCH.complete")"
    if usable "$folder"; then
        echo "$folder"
        exit 0
    fi
fi

best="" best_time=0
for folder in "$CACHE/$ARCH"-*; do
    # A link to another folder is that folder again.
    [ -d "$folder" ] && [ ! -L "$folder" ] || continue
    usable "$folder" || continue
    complete=1
    for step in "${LIBRARY_STEPS[@]}"; do
        [ -f "$folder/stamps/$step" ] || complete=0
    done
    [ "$complete" = 1 ] || continue
    finished=$(stat -c %Y "$folder/stamps")
    if [ "$finished" -gt "$best_time" ]; then
        best="$folder" best_time=$finished
    fi
done
[ -n "$best" ] || exit 1
echo "$best"
