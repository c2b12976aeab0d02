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

if [ "${1:-}" = --init ]; then
    mkdir -p "$WINEPREFIX"
    "$bin/wineboot" --init
    # Wait until the prefix is written completely before the tests use it.
    "$bin/wineserver" -w
    exit 0
fi

exec "$wine" "$@"
