#!/usr/bin/env bash
# Runs a Windows test program under Wine, headless, in the prefix named by WINEPREFIX.
#   run-under-wine.sh --init                  create the prefix, or make it anew when the Wine
#                                             loaders installed changed (slow the first time)
#   run-under-wine.sh program.exe [args...]   run the program; its exit code is ours
# One 64-bit prefix serves both kinds of program: 64-bit ones run under Wine's 64-bit loader,
# 32-bit ones under its 32-bit loader (Debian's wine32:i386). On a machine that cannot run
# 32-bit programs a 32-bit test program ends with exit code 77, which CTest reports as skipped.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither .NET nor the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v "${SELKA_WINE:-wine}")"
bin="$(dirname "$wine")"
# Debian's loaders. The plain `wine` command prefers the 32-bit one whenever it is installed,
# so each program is handed to the loader of its own kind.
loader32=/usr/lib/wine/wine
loader64=/usr/lib/wine/wine64
[ -x "$loader64" ] || loader64="$wine"

can_run_32bit() {
    [ -x "$loader32" ] && "$loader32" --version >/dev/null 2>&1
}

installed_loaders() {
    local kinds="64"
    if can_run_32bit; then kinds="$kinds 32"; fi
    echo "$kinds"
}

if [ "${1:-}" = --init ]; then
    # A prefix made without a working 32-bit loader lacks the 32-bit half of its system folders.
    marker="$WINEPREFIX/.selka-loaders"
    if [ -d "$WINEPREFIX" ] && [ "$(cat "$marker" 2>/dev/null)" != "$(installed_loaders)" ]; then
        "$bin/wineserver" -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    "$loader64" wineboot --init
    # Windows has Tahoma, the demo skin's face; this Wine has none, and Qt would fall back to a
    # face of its own choice with other line metrics (a math font, texts drawn far higher than
    # on Windows). The Linux machine's stand-in for Tahoma, DejaVu Sans, takes its name, so the
    # window is drawn as a player's Windows draws it. Written at every set-up: it is cheap, and
    # a prefix made before this line gets it too.
    "$loader64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ \
        /d 'DejaVu Sans' /f >/dev/null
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

program="${1:?name the program to run}"
if [ "$(pe_machine "$program")" = 014c ]; then
    if [ ! -x "$loader32" ]; then
        echo "run-under-wine: skipped: $program is a 32-bit program and 32-bit Wine" \
            "(wine32:i386) is not installed; ./dev setup installs it where 32-bit programs run" >&2
        exit 77
    fi
    if ! can_run_32bit; then
        echo "run-under-wine: skipped: $program is a 32-bit program and this kernel runs no" \
            "32-bit x86 programs (IA-32 emulation is off)" >&2
        exit 77
    fi
    exec "$loader32" "$@"
fi
exec "$loader64" "$@"
