#!/usr/bin/env bash
# Which tool chain folder cmake/find-windows-toolchain.sh picks from a cache: the one a finished
# run named in <arch>.complete while it is usable; else the newest folder whose library steps
# all finished; never a half-built folder, a link to another folder, or another architecture's.
set -euo pipefail
FIND="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/find-windows-toolchain.sh"
CACHE="$(mktemp -d)"
trap 'rm -rf "$CACHE"' EXIT
export SELKA_WINDOWS_TOOLCHAIN_CACHE="$CACHE"

# folder name, finish time (seconds since the epoch), steps done
chain() {
    local folder="$CACHE/$1" when=$2 step
    shift 2
    mkdir -p "$folder/stamps" "$folder/prefix/lib/cmake/Qt5"
    touch "$folder/toolchain.cmake"
    for step in "$@"; do echo "1 s" >"$folder/stamps/$step"; done
    touch -d "@$when" "$folder/stamps"
}
all=(sqlite3 qtbase zlib libdeflate openssl curl)
chain x86_64-older 1000 "${all[@]}"
chain x86_64-newer 2000 "${all[@]}" smoke
chain x86_64-halfbuilt 3000 sqlite3 qtbase zlib libdeflate openssl
chain i686-halfbuilt 3000 sqlite3 qtbase
ln -s x86_64-newer "$CACHE/x86_64-link"
touch -h -d @4000 "$CACHE/x86_64-link"

failures=0
expect() { # description, architecture, expected folder name ("" for none)
    local got status=0
    got="$("$FIND" "$2")" || status=$?
    if [ -z "$3" ]; then
        [ "$status" -ne 0 ] && [ -z "$got" ] && return 0
    elif [ "$status" -eq 0 ] && [ "$got" = "$CACHE/$3" ]; then
        return 0
    fi
    echo "FAILED: $1: got '${got#"$CACHE/"}' (exit $status), expected '${3:-none}'"
    failures=$((failures + 1))
}

expect "no pointer: the newest complete folder" x86_64 x86_64-newer
expect "only a half-built folder" i686 ""
echo x86_64-older >"$CACHE/x86_64.complete"
expect "the pointer wins over a newer folder" x86_64 x86_64-older
echo x86_64-gone >"$CACHE/x86_64.complete"
expect "a pointer to a removed folder: the newest complete one" x86_64 x86_64-newer
rm -rf "$CACHE/x86_64-newer/prefix/lib/cmake/Qt5"
expect "a folder without Qt is not usable" x86_64 x86_64-older
[ "$("$FIND" --cache)" = "$CACHE" ] || { echo "FAILED: --cache"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all cases as expected"
exit $((failures > 0))
