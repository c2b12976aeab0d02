#!/usr/bin/env bash
# Completes a Windows cross build's game folder as a player's installation holds it: beside the
# programs and libraries the build put there, Qt's plug-ins, every DLL they import that is not
# Windows' own (Qt, libcurl, libcrypto, libdeflate, the compiler's runtime), a qt.conf that keeps
# Qt inside the folder, the skin and the installation's own files.
#   cmake/windows-game-folder.sh <game folder> <tool chain prefix> <mingw triple> <skin folder>
#       <installation template> [program ...]
# The programs named last (a cross build's tools/patchtool.exe) are copied in beside the others.
# Run again, it refreshes what changed; DLLs it copied are stripped of their symbols.
set -euo pipefail
GAME="$1" PREFIX="$2" TRIPLE="$3" SKIN="$4" TEMPLATE="$5"
shift 5
GCC_RUNTIME="$(dirname "$("$TRIPLE-g++-posix" -print-libgcc-file-name)")"
SEARCH=("$PREFIX/bin" "$GCC_RUNTIME" "/usr/$TRIPLE/lib")

copy_if_changed() { # source, target
    if [ ! -f "$2" ] || [ "$1" -nt "$2" ]; then
        mkdir -p "$(dirname "$2")"
        cp -p "$1" "$2"
        return 0
    fi
    return 1
}

for program in "$@"; do
    copy_if_changed "$program" "$GAME/$(basename "$program")" || true
done

# Qt's plug-ins, in the folders Qt looks for them below its plug-in path (qt.conf: the game
# folder): the window system, the picture formats the skin and the SDK read, SQLite.
for plugin in platforms/qwindows.dll imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll \
    sqldrivers/qsqlite.dll; do
    if copy_if_changed "$PREFIX/plugins/$plugin" "$GAME/$plugin"; then
        "$TRIPLE-strip" --strip-unneeded "$GAME/$plugin"
    fi
done
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$GAME/qt.conf.new"
mv "$GAME/qt.conf.new" "$GAME/qt.conf"

# The DLLs every module imports, found in the chain and the compiler's folders, until nothing new
# is imported; Windows' own DLLs are found nowhere there and stay out.
imports() {
    "$TRIPLE-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}
find_dll() {
    local folder
    for folder in "${SEARCH[@]}"; do
        [ -f "$folder/$1" ] && { echo "$folder/$1"; return 0; }
    done
    return 1
}
mapfile -t pending < <(find "$GAME" -maxdepth 2 \( -name '*.exe' -o -name '*.dll' \) -type f)
declare -A seen=()
while [ ${#pending[@]} -gt 0 ]; do
    module="${pending[0]}"
    pending=("${pending[@]:1}")
    while read -r dll; do
        [ -n "$dll" ] && [ -z "${seen[${dll,,}]:-}" ] || continue
        seen[${dll,,}]=1
        source="$(find_dll "$dll")" || continue
        if copy_if_changed "$source" "$GAME/$dll"; then
            "$TRIPLE-strip" --strip-unneeded "$GAME/$dll"
        fi
        pending+=("$GAME/$dll")
    done < <(imports "$module")
done

# The skin's pictures (drawn by the native build) and the installation's own files.
mkdir -p "$GAME/system/skin"
cp -rp "$SKIN/." "$GAME/system/skin/"
cp -rp "$TEMPLATE/." "$GAME/"
