#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in the prefix named by WINEPREFIX.
#   run-under-wine.sh --init                  create the prefix, or make it anew when the Wine
#                                             loaders installed changed (slow the first time)
#   run-under-wine.sh program.exe [args...]   run the program; its exit code is ours
# One 64-bit prefix serves both kinds of program: 64-bit ones run under Wine's 64-bit loader,
# 32-bit ones under its 32-bit loader (Debian's wine32:i386).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither .NET nor the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v "${SELKA_WINE:-wine}")"
bin="$(dirname "$wine")"
loaders=/usr/lib/wine

# Which loaders this prefix was made with: a prefix made before 32-bit Wine was installed
# lacks the 32-bit half of its system folders.
installed_loaders() {
    local loader
    for loader in wine wine64; do
        [ -x "$loaders/$loader" ] && printf '%s ' "$loader"
    done
    echo
}

if [ "${1:-}" = --init ]; then
    marker="$WINEPREFIX/.selka-loaders"
    if [ -d "$WINEPREFIX" ] && [ "$(cat "$marker" 2>/dev/null)" != "$(installed_loaders)" ]; then
        "$bin/wineserver" -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    "$bin/wineboot" --init
    # Wait until the prefix is written completely before the tests use it.
    "$bin/wineserver" -w
    installed_loaders >"$marker"
    exit 0
fi

# The machine field of the PE header tells a 32-bit program (0x014c) from a 64-bit one.
pe_machine() {
    local offset
    offset=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((offset + 4)) -N2 "$1" | tr -d ' '
}

if [ -f "${1:-}" ] && [ "$(pe_machine "$1")" = 014c ] && [ ! -x "$loaders/wine" ]; then
    echo "run-under-wine: $1 is a 32-bit program and 32-bit Wine (wine32:i386) is not installed;" \
        "./dev setup installs it" >&2
    exit 1
fi

exec "$wine" "$@"
