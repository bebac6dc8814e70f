#!/bin/bash
# Installs what the Windows cross build and its Wine test run need on Debian 12:
# the MinGW-w64 compiler (POSIX thread model), nasm, zlib for MinGW, Wine with
# its GL stack, and a prefix of static libraries built from Debian's own source
# packages (expat, libpng, libjpeg-turbo, FreeType, libogg, libvorbis, GoogleTest),
# and xdotool, which the dialog tests drive the Windows program with.
# Idempotent: when everything is present it only queries dpkg and the stamp.
# Environment:
#   WIN32_ARCH   i686 (default: the Windows program's target, 32-bit Wine) or
#                x86_64 (64-bit Wine, for kernels that cannot run 32-bit programs)
#   WIN32_PREFIX prefix of the i686 libraries (default /opt/demoplayer-mingw-i686)
#   WIN64_PREFIX prefix of the x86_64 libraries (default /opt/demoplayer-mingw-x86_64)
#   WIN32_JOBS   parallel compile jobs (default: number of cores)
set -euo pipefail

ARCH=${WIN32_ARCH:-i686}
JOBS=${WIN32_JOBS:-$(nproc)}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN=$ROOT/cmake/toolchain-mingw-$ARCH.cmake

case "$ARCH" in
i686)
    PREFIX=${WIN32_PREFIX:-/opt/demoplayer-mingw-i686}
    PACKAGES="
g++-mingw-w64-i686-posix binutils-mingw-w64-i686
wine wine32:i386 fonts-wine
libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libglu1-mesa:i386
libx11-6:i386 libxext6:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386
libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386
libxxf86vm1:i386
"
    ;;
x86_64)
    PREFIX=${WIN64_PREFIX:-/opt/demoplayer-mingw-x86_64}
    PACKAGES="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine"
    # Qualified: the i386 copies may be installed too, and dpkg-query needs one.
    native=$(dpkg --print-architecture)
    for p in libgl1 libgl1-mesa-dri libglx-mesa0 libglu1-mesa \
        libx11-6 libxext6 libxrender1 libxrandr2 libxi6 \
        libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1; do
        PACKAGES="$PACKAGES $p:$native"
    done
    ;;
*)
    echo "install-win32-deps: WIN32_ARCH must be i686 or x86_64" >&2
    exit 2
    ;;
esac
PACKAGES="$PACKAGES libz-mingw-w64-dev nasm cmake make dpkg-dev xz-utils xdotool"
# Bump when the recipe changes so old prefixes are rebuilt.
RECIPE=4
STAMP=$PREFIX/.demoplayer-prefix-complete
MARK=$PREFIX/.demoplayer-prefix

SOURCES="expat libpng1.6 libjpeg-turbo freetype libogg libvorbis googletest"

T0=$(date +%s)
say() { echo "install-win32-deps: $* [$(( $(date +%s) - T0 ))s]"; }
die() { echo "install-win32-deps: $*" >&2; exit 1; }

APT="apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3 -q"
export DEBIAN_FRONTEND=noninteractive
apt_updated=0
apt_update() {
    [ "$apt_updated" = 1 ] && return 0
    $APT update
    apt_updated=1
}

need_root() {
    [ "$(id -u)" = 0 ] || die "$1 (run as root to install)"
}

missing_packages() {
    local p status count=0
    # One dpkg query when everything is there; the loop below finds what is not.
    for p in $PACKAGES; do count=$((count + 1)); done
    if status=$(dpkg-query -W -f='${Status}\n' $PACKAGES 2>/dev/null) \
        && [ "$(grep -cx 'install ok installed' <<< "$status")" -ge "$count" ] \
        && ! grep -vqx 'install ok installed' <<< "$status"; then
        return 0
    fi
    for p in $PACKAGES; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || printf ' %s' "$p"
    done
}

install_packages() {
    local missing
    missing=$(missing_packages)
    [ -z "$missing" ] && return 0
    need_root "missing packages:$missing"
    if [ "$ARCH" = i686 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt_update
    # shellcheck disable=SC2086
    $APT install -y --no-install-recommends $missing
    say "packages installed"
}

# The URIs and key of the main archive's existing "deb" entry for bookworm.
main_archive() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && uris != "")
                    print uris "\t" key
                types = suites = uris = key = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
            /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
            END { flush() }
        ' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" {
                for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break
                if ($(i + 1) == "bookworm") print $i "\t"
            }' /etc/apt/sources.list
    fi
}

add_deb_src() {
    local list=/etc/apt/sources.list.d/demoplayer-src.sources line uris key
    if [ ! -f "$list" ]; then
        line=$(main_archive | sed -n 1p)
        uris=${line%%$'\t'*}
        key=${line#*$'\t'}
        [ -n "$uris" ] || uris=http://deb.debian.org/debian
        [ "$key" != "$line" ] || key=""
        {
            echo "Types: deb-src"
            echo "URIs: $uris"
            echo "Suites: bookworm"
            echo "Components: main"
            [ -n "$key" ] && echo "Signed-By: $key"
        } > "$list"
        apt_updated=0
    fi
    if [ "$apt_updated" = 0 ] && ! apt-cache showsrc --only-source expat 2>/dev/null | grep -q '^Package:'; then
        apt_update
    fi
}

# Configure, build and install one CMake project into the prefix.
cmake_build() {
    local src=$1 build=$2
    shift 2
    cmake -S "$src" -B "$build" -G "Unix Makefiles" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DDEMO_MINGW_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF \
        "$@"
}

src_dir() {
    local d
    for d in "$WORK/$1"-*/; do
        [ -d "$d" ] && { echo "${d%/}"; return 0; }
    done
    die "source of $1 not unpacked"
}

build_expat() {
    local b=$WORK/b-expat
    cmake_build "$(src_dir expat)/expat" "$b" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    # Debian's patches test "#if XML_DTD == 1": the generated header defines it empty.
    sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/' "$b/expat_config.h"
    grep -q '^#define XML_DTD 1$' "$b/expat_config.h" || echo '#define XML_DTD 1' >> "$b/expat_config.h"
    cmake --build "$b" -j "$JOBS"
    cmake --install "$b"
}

build_png() {
    local b=$WORK/b-png
    cmake_build "$(src_dir libpng1.6)" "$b" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
    cmake --build "$b" -j "$JOBS"
    cmake --install "$b"
}

# Only the static library and its four headers: the tools are not needed.
build_jpeg() {
    local s b=$WORK/b-jpeg
    s=$(src_dir libjpeg-turbo)
    cmake_build "$s" "$b" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
        -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
    cmake --build "$b" -j "$JOBS" --target jpeg-static
    install -d "$PREFIX/lib" "$PREFIX/include"
    install -m 644 "$b/libjpeg.a" "$PREFIX/lib/libjpeg.a"
    install -m 644 "$b/jconfig.h" "$s/jerror.h" "$s/jmorecfg.h" "$s/jpeglib.h" "$PREFIX/include/"
}

# Debian's copy of FreeType's bundled zlib exports zlib's symbols, which clash
# with the real zlib: use the system one (consumers link zlib after FreeType).
build_freetype() {
    local b=$WORK/b-freetype
    cmake_build "$(src_dir freetype)" "$b" \
        -DFT_DISABLE_ZLIB=OFF -DFT_REQUIRE_ZLIB=ON \
        -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    cmake --build "$b" -j "$JOBS"
    cmake --install "$b"
}

build_ogg() {
    cmake_build "$(src_dir libogg)" "$WORK/b-ogg" -DINSTALL_DOCS=OFF
    cmake --build "$WORK/b-ogg" -j "$JOBS"
    cmake --install "$WORK/b-ogg"
}

build_vorbis() {
    cmake_build "$(src_dir libvorbis)" "$WORK/b-vorbis"
    cmake --build "$WORK/b-vorbis" -j "$JOBS"
    cmake --install "$WORK/b-vorbis"
}

build_ogg_vorbis() {
    build_ogg
    build_vorbis
}

build_gtest() {
    cmake_build "$(src_dir googletest)" "$WORK/b-gtest" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF \
        -Dgtest_disable_pthreads=ON
    cmake --build "$WORK/b-gtest" -j "$JOBS"
    cmake --install "$WORK/b-gtest"
}

prefix_complete() {
    [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$RECIPE" ]
}

build_prefix() {
    prefix_complete && return 0
    need_root "static library prefix $PREFIX is missing or incomplete"
    # Two runs at once would build into the same prefix.
    exec 9> "/var/lock/demoplayer-win32-deps-$ARCH.lock"
    flock 9
    prefix_complete && return 0
    case "$PREFIX" in
        /|/usr|/usr/*|/opt|/etc|/etc/*|/var|/home) die "refusing prefix $PREFIX" ;;
    esac
    if [ -e "$PREFIX" ]; then
        [ -f "$MARK" ] || [ -z "$(ls -A "$PREFIX")" ] || die "$PREFIX exists and was not made by this script"
        rm -rf "$PREFIX"
    fi
    mkdir -p "$PREFIX"
    : > "$MARK"

    add_deb_src
    WORK=$(mktemp -d /var/tmp/demoplayer-win32-deps.XXXXXX)
    local s args=()
    for s in $SOURCES; do args+=("$s/bookworm"); done
    (cd "$WORK" && $APT source --only-source "${args[@]}") > "$WORK/source.log" 2>&1 \
        || { tail -n 30 "$WORK/source.log" >&2; die "apt-get source failed (log: $WORK/source.log)"; }
    say "sources unpacked"

    # Independent libraries build side by side; vorbis waits for ogg.
    local job pids=() names=() failed=""
    for job in expat png jpeg freetype ogg_vorbis gtest; do
        { SECONDS=0; "build_$job"; echo "took ${SECONDS}s"; } > "$WORK/$job.log" 2>&1 &
        pids+=($!)
        names+=("$job")
    done
    local i
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            say "${names[$i]} built ($(tail -n 1 "$WORK/${names[$i]}.log"))"
        else
            failed="$failed ${names[$i]}"
            echo "---- ${names[$i]} (last lines of $WORK/${names[$i]}.log)" >&2
            tail -n 25 "$WORK/${names[$i]}.log" >&2
        fi
    done
    [ -z "$failed" ] || die "build failed:$failed (logs in $WORK)"

    rm -rf "$WORK"
    echo "$RECIPE" > "$STAMP"
}

install_packages
[ -n "$(missing_packages)" ] && die "packages still missing:$(missing_packages)"
build_prefix
say "ready: $PREFIX"
