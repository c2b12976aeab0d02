#!/usr/bin/env bash
# Builds the tool-chain check (smoke.cpp, fetch.c) with a Windows tool chain from
# deps/windows-toolchain.sh and runs it under 64-bit Wine, headless:
#   run.sh CHAIN-FOLDER ARCH
# The curl check fetches a page over HTTPS from a local server (https-server.py) whose certificate names
# "localhost" and is issued by a CA made here: given that CA the fetch must succeed, given
# another CA it must fail. A 32-bit chain is built and linked but not run where the kernel runs
# no 32-bit programs (cmake/runs-32bit-programs.sh decides).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../.." && pwd)"
CHAIN="${1:?name the tool-chain folder}"
ARCH="${2:?name the architecture}"
PREFIX="$CHAIN/prefix"
OUT="$CHAIN/smoke"
BUILD="$OUT/build"
APP="$OUT/app"

rm -rf "$OUT"
mkdir -p "$OUT"
cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$CHAIN/toolchain.cmake"
cmake --build "$BUILD"

# The program folder as a player's would be: the programs, the DLLs they load, Qt's plug-ins in
# the folders Qt looks for beside the program, and the compiler's runtime.
triple=$(sed -n 's/^set(SELKA_MINGW_TRIPLE \(.*\))$/\1/p' "$CHAIN/toolchain.cmake")
mkdir -p "$APP/platforms" "$APP/sqldrivers" "$APP/imageformats"
cp "$BUILD/smoke.exe" "$BUILD/fetch.exe" "$APP/"
cp "$PREFIX"/bin/*.dll "$APP/"
cp "$PREFIX/plugins/platforms/qwindows.dll" "$APP/platforms/"
cp "$PREFIX/plugins/sqldrivers/qsqlite.dll" "$APP/sqldrivers/"
cp "$PREFIX"/plugins/imageformats/*.dll "$APP/imageformats/"
runtime_dir="$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll; do
    [ ! -f "$runtime_dir/$dll" ] || cp "$runtime_dir/$dll" "$APP/"
done
cp "/usr/$triple/lib/libwinpthread-1.dll" "$APP/"
echo "smoke: program folder $APP ($(du -sh --apparent-size "$APP" | cut -f1))"

if [ "$ARCH" = i686 ] && ! "$ROOT/cmake/runs-32bit-programs.sh" "$ROOT"; then
    echo "smoke: built; not run: this kernel runs no 32-bit programs"
    exit 0
fi

# Certificates: a CA, a server certificate for "localhost" issued by it, and a stranger CA.
pki="$OUT/pki"
mkdir -p "$pki"
(
    cd "$pki"
    for ca in ca other-ca; do
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca.key" -out "$ca.pem" -days 2 \
            -subj "/CN=Tool chain check $ca" 2>/dev/null
    done
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
    printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
        -days 2 -extfile server.ext 2>/dev/null
    echo "served over HTTPS from this machine" >page.txt
)

export WINEPREFIX="$CHAIN/../wine-$ARCH"
export SELKA_WINE="${SELKA_WINE:-wine}"
wine_run() { "$ROOT/tests/windows/run-under-wine.sh" "$@"; }
echo "smoke: preparing the Wine prefix $WINEPREFIX (slow the first time)"
wine_run --init >/dev/null 2>&1

status=0
echo "smoke: Qt, SQLite, libcrypto, zlib, libdeflate under Wine"
(cd "$APP" && xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    "$ROOT/tests/windows/run-under-wine.sh" "$APP/smoke.exe" 'Z:'"${OUT//\//\\}"'\smoke.png') || status=1
[ -f "$OUT/smoke.png" ] && echo "smoke: screenshot $OUT/smoke.png"

(cd "$pki" && exec python3 "$HERE/https-server.py") >"$OUT/port.txt" 2>"$OUT/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$OUT/port.txt" ] && break; sleep 0.2; done
port=$(head -n 1 "$OUT/port.txt")
winpath() { echo "Z:${1//\//\\}"; }
echo "smoke: curl with Schannel: https://localhost:$port/page.txt with the server's CA"
body=$(cd "$APP" && wine_run "$APP/fetch.exe" "https://localhost:$port/page.txt" "$(winpath "$pki/ca.pem")") || status=1
if [ "$body" = "served over HTTPS from this machine" ]; then
    echo "smoke: ok: curl fetched the page"
else
    echo "smoke: FAILED: curl fetched '$body'"
    status=1
fi
echo "smoke: curl with Schannel, given another CA: must refuse"
if (cd "$APP" && wine_run "$APP/fetch.exe" "https://localhost:$port/page.txt" "$(winpath "$pki/other-ca.pem")" >/dev/null); then
    echo "smoke: FAILED: curl accepted a certificate its CA did not issue"
    status=1
else
    echo "smoke: ok: curl refused the certificate"
fi
[ "$status" -eq 0 ] && echo "smoke: all checks passed" || echo "smoke: FAILED"
exit "$status"
