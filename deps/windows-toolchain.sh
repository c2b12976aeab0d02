#!/usr/bin/env bash
# Builds the libraries the Windows deliverables link, for mingw-w64, from Debian's own source
# packages (fetched with `apt-get source` from the machine's Debian archive, nothing else):
#   zlib, SQLite (the amalgamation, beneath Qt's SQL driver), libdeflate, OpenSSL's libcrypto
#   (the patch signatures), curl with Schannel, qtbase and qtwebsockets.
# Usage: deps/windows-toolchain.sh [x86_64|i686]        (./dev windows-toolchain runs it)
#
# Everything lands in a cache folder outside the work tree,
#   ${SELKA_WINDOWS_TOOLCHAIN_CACHE:-~/.cache/selka-windows-toolchain}/<arch>-<key>,
# whose key is a digest of the source packages' versions, the compiler's version and every
# build's options: a change of any of them builds into a new folder. A step that finished is
# not run again, so the script can be run any number of times and resumes after a failure.
# Inside: prefix/ (bin, lib, include, plugins of Qt), toolchain.cmake for CMake, logs/,
# manifest.txt (versions, options, build times, sizes).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCH="${1:-x86_64}"
# Further arguments name the steps to run (zlib sqlite3 libdeflate openssl curl qtbase
# qtwebsockets smoke); by default all, in order.
ONLY_STEPS=("${@:2}")
case "$ARCH" in
x86_64) TRIPLE=x86_64-w64-mingw32 OPENSSL_TARGET=mingw64 ;;
i686) TRIPLE=i686-w64-mingw32 OPENSSL_TARGET=mingw ;;
*)
    echo "windows-toolchain: unknown architecture '$ARCH' (x86_64 or i686)" >&2
    exit 2
    ;;
esac
CACHE="${SELKA_WINDOWS_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/selka-windows-toolchain}"
JOBS="${SELKA_WINDOWS_TOOLCHAIN_JOBS:-$(nproc)}"
CC_W="$TRIPLE-gcc-posix"
CXX_W="$TRIPLE-g++-posix"
SOURCES="$CACHE/sources"

# The source packages, by their Debian names.
PACKAGES=(zlib sqlite3 libdeflate openssl curl qtbase-opensource-src qtwebsockets-opensource-src)

# Options of each build; they are part of the cache key. @PREFIX@ stands for the prefix.
QT_OPTIONS=(-opensource -confirm-license -platform linux-g++ -xplatform win32-g++
    "-device-option" "CROSS_COMPILE=$TRIPLE-" -release -shared -nomake examples -nomake tests
    -no-opengl -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -no-dbus -no-icu
    -no-pkg-config -no-openssl -no-feature-tabletevent
    -sql-sqlite -system-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-db2 -no-sql-ibase
    -no-sql-oci -no-sql-sqlite2 -no-sql-tds)
OPENSSL_OPTIONS=("$OPENSSL_TARGET" "--cross-compile-prefix=$TRIPLE-" shared no-tests
    no-legacy no-engine no-module)
# Binutils 2.40 cannot assemble the 32-bit assembler sources for PE (relocations it cannot
# represent, in bf-586.S first); the library only checks signatures, so C is fast enough there.
[ "$ARCH" != i686 ] || OPENSSL_OPTIONS+=(no-asm)
CURL_OPTIONS=(-DBUILD_SHARED_LIBS=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DBUILD_CURL_EXE=OFF
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DENABLE_UNICODE=ON)
# Qt's SQLite driver asks for the column metadata functions.
SQLITE_OPTIONS=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5
    -DSQLITE_ENABLE_JSON1 -DSQLITE_OMIT_LOAD_EXTENSION)
LIBDEFLATE_OPTIONS=(-O2)
ZLIB_OPTIONS=(-O2 -D_LARGEFILE64_SOURCE=1)

START=$SECONDS
say() { printf '[windows-toolchain %s %4ds] %s\n' "$ARCH" "$((SECONDS - START))" "$*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

# --- Source packages ---------------------------------------------------------------------------

# The versions of a source package the archive offers, newest first (dpkg's order).
offered_versions() {
    local versions=() i j t
    mapfile -t versions < <(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    for ((i = 0; i < ${#versions[@]}; i++)); do
        for ((j = i + 1; j < ${#versions[@]}; j++)); do
            if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
                t=${versions[i]} versions[i]=${versions[j]} versions[j]=$t
            fi
        done
    done
    [ ${#versions[@]} -eq 0 ] || printf '%s\n' "${versions[@]}"
}

# The .dsc file name of package $1 at version $2 (without the epoch).
dsc_name() { echo "${1}_${2#*:}.dsc"; }

# Fetches the newest version of package $1 whose files the archive really serves (a mirror may
# list a security update before it holds its files) and prints that version. Kept across runs.
fetch_source() {
    local pkg=$1 version
    mkdir -p "$SOURCES"
    for version in $(offered_versions "$pkg"); do
        if [ -f "$SOURCES/$(dsc_name "$pkg" "$version")" ] && [ -f "$SOURCES/.complete-$pkg-${version#*:}" ]; then
            echo "$version"
            return 0
        fi
        if (cd "$SOURCES" && apt-get source --download-only -qq "$pkg=$version" >/dev/null 2>&1); then
            touch "$SOURCES/.complete-$pkg-${version#*:}"
            echo "$version"
            return 0
        fi
    done
    return 1
}

# Unpacks package $1 at version $2 (Debian's patches applied) into $3, once.
unpack_source() {
    local pkg=$1 version=$2 dir=$3
    [ -f "$dir/.unpacked" ] && return 0
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    dpkg-source --no-check -x "$SOURCES/$(dsc_name "$pkg" "$version")" "$dir" >/dev/null
    touch "$dir/.unpacked"
}

# --- Steps ------------------------------------------------------------------------------------

# Runs step $1 (a function) once: its output goes to logs/$1.log, and while it runs a line every
# minute tells how far the log has come.
run_step() {
    local name=$1 log="$WORK/logs/$1.log" started=$SECONDS pid next
    if [ ${#ONLY_STEPS[@]} -gt 0 ] && [[ " ${ONLY_STEPS[*]} " != *" $name "* ]]; then
        return 0
    fi
    if [ -f "$WORK/stamps/$name" ]; then
        say "$name: done before ($(cat "$WORK/stamps/$name"))"
        return 0
    fi
    say "$name: building (log $log)"
    (set -x; "step_$name") >"$log" 2>&1 &
    pid=$!
    next=$((started + 60))
    while kill -0 "$pid" 2>/dev/null; do
        sleep 5 &
        wait $! || true
        if kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -ge "$next" ]; then
            say "$name: $(((SECONDS - started) / 60)) min, $(wc -l <"$log") log lines: $(tail -n 1 "$log" | cut -c1-90)"
            next=$((next + 60))
        fi
    done
    if ! wait "$pid"; then
        tail -n 40 "$log"
        fail "$name (log $log)"
    fi
    echo "$((SECONDS - started)) s" >"$WORK/stamps/$name"
    echo "build $name: $((SECONDS - started)) s" >>"$WORK/manifest.txt"
    say "$name: done in $((SECONDS - started)) s"
}

src() { echo "$WORK/src/$1"; }

# zlib as a static library (the libraries here link it in): Debian's tarball has no Windows
# makefile, and the library is a plain list of C files.
step_zlib() {
    unpack_source zlib "${VERSION[zlib]}" "$(src zlib)"
    cd "$(src zlib)"
    rm -rf build-w && mkdir build-w
    local f
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        "$CC_W" "${ZLIB_OPTIONS[@]}" -c "$f.c" -o "build-w/$f.o"
    done
    "$TRIPLE-ar" rcs build-w/libz.a build-w/*.o
    install -d "$PREFIX/lib" "$PREFIX/include"
    install -m 644 build-w/libz.a "$PREFIX/lib/"
    install -m 644 zlib.h zconf.h "$PREFIX/include/"
}

step_sqlite3() {
    unpack_source sqlite3 "${VERSION[sqlite3]}" "$(src sqlite3)"
    # The amalgamation is generated by the source tree's own tools, built for this machine.
    mkdir -p "$(src sqlite3)/host"
    cd "$(src sqlite3)/host"
    ../configure --disable-tcl >/dev/null
    make sqlite3.c sqlite3.h
    "$CC_W" "${SQLITE_OPTIONS[@]}" -c sqlite3.c -o sqlite3.o
    "$TRIPLE-ar" rcs libsqlite3.a sqlite3.o
    install -d "$PREFIX/lib" "$PREFIX/include"
    install -m 644 libsqlite3.a "$PREFIX/lib/"
    install -m 644 sqlite3.h "$(src sqlite3)/src/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null ||
        install -m 644 sqlite3.h "$PREFIX/include/"
}

step_libdeflate() {
    unpack_source libdeflate "${VERSION[libdeflate]}" "$(src libdeflate)"
    cd "$(src libdeflate)"
    make clean CC="$CC_W" >/dev/null || true
    make -j"$JOBS" CC="$CC_W" AR="$TRIPLE-ar" CFLAGS="${LIBDEFLATE_OPTIONS[*]}" \
        libdeflatestatic.lib libdeflate.dll
    install -d "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
    install -m 644 libdeflate.h "$PREFIX/include/"
    install -m 644 libdeflatestatic.lib "$PREFIX/lib/libdeflate.a"
    install -m 644 libdeflate.lib "$PREFIX/lib/libdeflate.dll.a"
    install -m 755 libdeflate.dll "$PREFIX/bin/"
}

step_openssl() {
    unpack_source openssl "${VERSION[openssl]}" "$(src openssl)"
    cd "$(src openssl)"
    # CC is joined to the cross prefix: the POSIX-thread compiler, as everywhere else.
    CC=gcc-posix ./Configure "${OPENSSL_OPTIONS[@]}" --prefix="$PREFIX" --libdir=lib
    make -j"$JOBS" build_libs
    make install_dev
}

step_curl() {
    unpack_source curl "${VERSION[curl]}" "$(src curl)"
    rm -rf "$(src curl)/build"
    cmake -S "$(src curl)" -B "$(src curl)/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a" "${CURL_OPTIONS[@]}"
    cmake --build "$(src curl)/build" --parallel "$JOBS"
    cmake --install "$(src curl)/build"
}

step_qtbase() {
    local dir
    dir="$(src qtbase)"
    unpack_source qtbase-opensource-src "${VERSION[qtbase-opensource-src]}" "$dir"
    # A build that stopped half-way goes on where it stopped: the folder's key stands for these
    # options, so a configured tree here was configured with them.
    if [ ! -f "$dir/build/.configured" ]; then
        rm -rf "$dir/build"
        mkdir -p "$dir/build"
        cd "$dir/build"
        # configure compiles qmake itself first, with make: in parallel too.
        MAKEFLAGS="-j$JOBS" ../configure -prefix "$PREFIX" "${QT_OPTIONS[@]}" -I "$PREFIX/include" \
            -L "$PREFIX/lib" SQLITE_LIBS="-lsqlite3"
        touch .configured
    fi
    cd "$dir/build"
    # The install rules of the pkg-config files name them as ../../build/lib/pkgconfig from each
    # module's build folder, a path that holds only for a build folder named "build" one level
    # below: a link makes it hold here too.
    [ -e build ] || ln -s . build
    make -j"$JOBS"
    make install
}

step_qtwebsockets() {
    local dir
    dir="$(src qtwebsockets)"
    unpack_source qtwebsockets-opensource-src "${VERSION[qtwebsockets-opensource-src]}" "$dir"
    rm -rf "$dir/build"
    mkdir -p "$dir/build"
    cd "$dir/build"
    "$PREFIX/bin/qmake" ..
    make -j"$JOBS"
    make install
}

# A tiny Qt Widgets program and an HTTPS fetch through curl, built with the chain through
# toolchain.cmake and, for x86_64, run under Wine (tests/windows/toolchain-smoke).
step_smoke() {
    "$ROOT/tests/windows/toolchain-smoke/run.sh" "$WORK" "$ARCH"
}

write_toolchain_file() {
    cat >"$WORK/toolchain.cmake" <<EOF
# CMake tool-chain file for $ARCH Windows: Debian's mingw-w64 compilers (POSIX thread model) and
# the libraries built from Debian's sources in $PREFIX
# (written by deps/windows-toolchain.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $ARCH)
set(CMAKE_C_COMPILER $CC_W)
set(CMAKE_CXX_COMPILER $CXX_W)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(SELKA_MINGW_TRIPLE $TRIPLE)
set(SELKA_WINDOWS_PREFIX "$PREFIX")

# Libraries and packages come from the prefix and the compiler's own folder only; programs
# (moc, rcc, uic of the Qt built here) are this machine's.
set(CMAKE_FIND_ROOT_PATH "$PREFIX" /usr/$TRIPLE)
set(CMAKE_PREFIX_PATH "$PREFIX")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(Qt5_DIR "$PREFIX/lib/cmake/Qt5" CACHE PATH "Qt 5 for $ARCH Windows")
set(CURL_ROOT "$PREFIX")
set(OPENSSL_ROOT_DIR "$PREFIX")
set(ZLIB_ROOT "$PREFIX")
EOF
}

# --- Main ------------------------------------------------------------------------------------

# The whole of the main part is one function, read before it runs: the script may be edited
# while a long build of it is going on.
main() {
declare -gA VERSION
say "source packages from the Debian archive (apt-get source):"
MISSING=()
for pkg in "${PACKAGES[@]}"; do
    if VERSION[$pkg]="$(fetch_source "$pkg")"; then
        say "  $pkg ${VERSION[$pkg]}"
    elif [ "$pkg" = qtwebsockets-opensource-src ]; then
        # The rest is of use without it (only the SDK's box socket needs it); the folder's key
        # records its absence, so the day the archive serves it the chain is built anew with it.
        VERSION[$pkg]=unavailable
        MISSING+=("$pkg")
        say "  $pkg: NOT AVAILABLE: the archive lists it but does not serve its files"
    else
        fail "no version of source package $pkg could be fetched; is there a deb-src entry? (./dev windows-toolchain adds one)"
    fi
done

recipe() {
    local pkg
    echo "arch $ARCH $TRIPLE"
    echo "compiler $("$CXX_W" -dumpfullversion) $(dpkg-query -W -f='${Version}' "g++-mingw-w64-${ARCH/_/-}-posix" 2>/dev/null)"
    for pkg in "${PACKAGES[@]}"; do echo "source $pkg ${VERSION[$pkg]}"; done
    echo "qtbase ${QT_OPTIONS[*]}"
    echo "openssl ${OPENSSL_OPTIONS[*]}"
    echo "curl ${CURL_OPTIONS[*]}"
    echo "sqlite ${SQLITE_OPTIONS[*]}"
    echo "libdeflate ${LIBDEFLATE_OPTIONS[*]}"
    echo "zlib ${ZLIB_OPTIONS[*]}"
}
KEY="$(recipe | sha256sum | cut -c1-12)"
WORK="$CACHE/$ARCH-$KEY"
PREFIX="$WORK/prefix"
mkdir -p "$WORK/logs" "$WORK/stamps" "$PREFIX"
if [ ! -f "$WORK/recipe.txt" ]; then
    recipe >"$WORK/recipe.txt"
    {
        echo "# Windows tool chain for $ARCH, from Debian's source packages"
        recipe
    } >"$WORK/manifest.txt"
fi
say "cache folder $WORK"
write_toolchain_file

# SQLite and Qt first: Qt takes most of the time and needs only SQLite of the others.
run_step sqlite3
run_step qtbase
[ "${VERSION[qtwebsockets-opensource-src]}" = unavailable ] || run_step qtwebsockets
run_step zlib
run_step libdeflate
run_step openssl
run_step curl
# SELKA_WINDOWS_TOOLCHAIN_SMOKE=0 leaves the check out.
[ "${SELKA_WINDOWS_TOOLCHAIN_SMOKE:-1}" = 0 ] || run_step smoke

# The project's build takes the chain named here (cmake/find-windows-toolchain.sh): written only
# when every step is done, so a half-built folder is never picked up.
if [ ${#ONLY_STEPS[@]} -eq 0 ]; then
    echo "$(basename "$WORK")" >"$CACHE/$ARCH.complete.tmp"
    mv "$CACHE/$ARCH.complete.tmp" "$CACHE/$ARCH.complete"
fi

size() { du -sh --apparent-size "$1" | cut -f1; }
say "done in $((SECONDS - START)) s"
cat <<EOF
  prefix          $PREFIX  ($(size "$PREFIX"))
  Qt 5            $PREFIX/lib/cmake/Qt5 (plug-ins in $PREFIX/plugins, DLLs in $PREFIX/bin)
  tool-chain file $WORK/toolchain.cmake
  build logs      $WORK/logs
  manifest        $WORK/manifest.txt
  whole folder    $(size "$WORK") (sources and build trees included)
Configure a project with: cmake -DCMAKE_TOOLCHAIN_FILE=$WORK/toolchain.cmake ...
EOF
if [ ${#MISSING[@]} -gt 0 ]; then
    say "MISSING (listed by the archive, but its files are not served): ${MISSING[*]}"
fi
}

main
