#!/bin/bash
# Builds the libraries the readers use (zlib, expat, libpng, libjpeg-turbo,
# FreeType, libogg, libvorbis) from Debian's source packages with clang,
# AddressSanitizer and libFuzzer's coverage, as static libraries in a prefix.
# A fuzz build configured with -DCMAKE_PREFIX_PATH=<prefix> links them, so
# that the fuzzer also sees the branches taken inside the libraries. For the
# long runs by hand; the test command fuzzes against the system libraries.
# usage: tests/fuzz/build-libs.sh PREFIX [WORK]   (needs deb-src entries)
set -euo pipefail
PREFIX=$(mkdir -p "$1" && cd "$1" && pwd)
WORK=$(mkdir -p "${2:-$PREFIX/work}" && cd "${2:-$PREFIX/work}" && pwd)
JOBS=${FUZZ_LIBS_JOBS:-2}
SOURCES="zlib expat libpng1.6 libjpeg-turbo freetype libogg libvorbis"

export CC=clang CXX=clang++
# No UndefinedBehaviorSanitizer here: reports from inside the libraries are
# not the project's to fix, and would stop the runs.
export CFLAGS="-O1 -g -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
export CXXFLAGS="$CFLAGS"

src_dir() {
    local d
    for d in "$WORK/$1"-*/; do
        [ -d "$d" ] && { echo "${d%/}"; return 0; }
    done
    echo "build-libs: source of $1 not unpacked" >&2
    exit 1
}

cmake_configure() {
    local src=$1 name=$2
    shift 2
    cmake -S "$src" -B "$WORK/b-$name" -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" > "$WORK/$name.log"
}

cmake_install() {
    cmake --build "$WORK/b-$1" -j "$JOBS" >> "$WORK/$1.log"
    cmake --install "$WORK/b-$1" >> "$WORK/$1.log"
}

cmake_build() {
    cmake_configure "$@"
    cmake_install "$2"
}

cd "$WORK"
for s in $SOURCES; do
    ls -d "$s"-*/ > /dev/null 2>&1 || apt-get source -q --only-source "$s/bookworm" > "$WORK/source-$s.log" 2>&1
done

# Debian's zlib source lacks a file its CMake build lists: its own script.
(cd "$(src_dir zlib)" && ./configure --static --prefix="$PREFIX" && make -j "$JOBS" libz.a \
    && make install) > "$WORK/zlib.log" 2>&1
cmake_configure "$(src_dir expat)/expat" expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
# Debian's patches test "#if XML_DTD == 1": the generated header defines it empty.
sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/' "$WORK/b-expat/expat_config.h"
cmake_install expat
cmake_build "$(src_dir libpng1.6)" png -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
cmake_build "$(src_dir libjpeg-turbo)" jpeg -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=OFF -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib"
cmake_build "$(src_dir freetype)" freetype -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
cmake_build "$(src_dir libogg)" ogg -DINSTALL_DOCS=OFF
cmake_build "$(src_dir libvorbis)" vorbis
echo "build-libs: ready: $PREFIX"
