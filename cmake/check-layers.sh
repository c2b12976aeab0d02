#!/usr/bin/env bash
# Fails when a folder includes a folder above it. The layers, each using only those to its left:
#   platform <- patch <- launcher                  (hastor: platform only)
#   platform <- sdk/core <- sdk modules <- adapter
# The adapter also includes the channel SDK's header (outside/channelsdk, the channel's library it
# links against). Tests follow the code they test: tests/X may include what X may, plus
# tests/support, tests/X itself, the test support of the layers X uses (tests/Y for each Y X may
# include) and the stand-ins under outside/ they run against. Includes of a file's own moc output
# ("Name.moc") are generated and skipped. Usage: check-layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Folders (prefixes of the including file) and what their quoted includes may name.
allowed_for() {
    case "$1" in
    platform/*) echo "platform" ;;
    patch/*) echo "platform patch" ;;
    launcher/*) echo "platform patch launcher" ;;
    hastor/*) echo "platform hastor" ;;
    sdk/core/*) echo "platform sdk/core" ;;
    sdk/api/*) echo "platform sdk" ;;
    sdk/*/*) local module="${1#sdk/}"; echo "platform sdk/core sdk/${module%%/*}" ;;
    adapter/*) echo "platform sdk adapter outside/channelsdk" ;;
    tests/support/*) echo "tests/support" ;;
    tests/*/*)
        local rest="${1#tests/}"
        local layer="${rest%%/*}"
        local base
        if [ "$layer" = sdk ]; then base="platform sdk"; else base="$(allowed_for "$layer/x")"; fi
        # Tests run the code against the stand-ins of what lives outside the system.
        if [ "$base" = "*" ]; then
            echo "*"
        else
            local below=""
            for part in $base; do
                case "$part" in outside/*) ;; *) below="$below tests/$part" ;; esac
            done
            echo "$base outside tests/support tests/$layer$below"
        fi
        ;;
    *) echo "*" ;;
    esac
}

status=0
while IFS= read -r file; do
    allowed="$(allowed_for "$file")"
    [ "$allowed" = "*" ] && continue
    while IFS= read -r include; do
        case "$include" in */*) ;; *.moc) continue ;; esac
        ok=0
        # uic's header of a Designer form beside the including file, generated into the build tree.
        case "$include" in ui_*.h) [ -f "$(dirname "$file")/$(basename "${include#ui_}" .h).ui" ] && ok=1 ;; esac
        for prefix in $allowed; do
            case "$include" in "$prefix"/*) ok=1 ;; esac
        done
        if [ "$ok" -eq 0 ]; then
            echo "layering: $file includes \"$include\" (allowed: $allowed)"
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform patch launcher hastor sdk adapter tests -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) 2>/dev/null | sort)

if [ "$status" -eq 0 ]; then
    echo "layering: every include points down"
fi
exit "$status"
