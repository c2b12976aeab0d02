#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in the prefix named by WINEPREFIX.
#   run-under-wine.sh --init        create or update the prefix (slow the first time)
#   run-under-wine.sh program.exe   run the program; its exit code is ours
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither .NET nor the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v "${SELKA_WINE:-wine}")"
bin="$(dirname "$wine")"
# The test programs are 64-bit: start them with the 64-bit loader itself. The "wine" wrapper picks
# the 32-bit loader once wine32 is installed, which a kernel without 32-bit support cannot run.
for loader in /usr/lib/wine/wine64 "$bin/wine64"; do
    if [ -x "$loader" ]; then
        wine="$loader"
        break
    fi
done

if [ "${1:-}" = --init ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init
    # Wait until the prefix is written completely before the tests use it.
    "$bin/wineserver" -w
    exit 0
fi

exec "$wine" "$@"
