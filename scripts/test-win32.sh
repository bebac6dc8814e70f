#!/bin/bash
# Cross-builds the Windows program and its tests (MinGW-w64, i686 and
# x86_64) and runs them under Wine in throw-away Wine prefixes:
#   - the shared code's unit tests (no display);
#   - the window tests (win32_tests.exe) on the Xvfb server;
#   - the program tests (wine_tests, a Linux program that runs
#     demoplayer-win32.exe under Wine next to demoplayer-x11) on Xvfb and on
#     Xorg with the dummy driver, started by tests/env/with-servers.sh.
# Extra arguments go to the unit tests (e.g. --gtest_filter=...). Exits
# non-zero when a test fails.
#
# Kernels started without 32-bit support (ia32 emulation off) cannot run the
# 32-bit Wine. Then the i686 build is still compiled and linked, and the unit
# and window tests run in the x86_64 build under 64-bit Wine instead; it says
# so on stderr. The program tests always run the x86_64 program.
# WIN32_TEST_ARCH=auto (default), i686 or x86_64: with i686 or x86_64 only
# that build is made, and every test runs in it.
# WIN32_TEST_TIMEOUT: seconds each test program may take (default 900).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MODE=${WIN32_TEST_ARCH:-auto}
TIMEOUT=${WIN32_TEST_TIMEOUT:-900}
JOBS=${WIN32_JOBS:-$(nproc)}
WINDOWS_TARGETS="unit_tests win32_tests demoplayer-win32"

say() { echo "test-win32: $*" >&2; }

build_dir() {
    case "$1" in
        i686) echo "$ROOT/build/win32" ;;
        x86_64) echo "$ROOT/build/win64" ;;
    esac
}

program_path() {
    echo "$(build_dir "$1")/src/platform/win32/demoplayer-win32.exe"
}

build_windows() {
    local arch=$1 dir
    dir=$(build_dir "$arch")
    WIN32_ARCH=$arch bash "$ROOT/scripts/install-win32-deps.sh"
    cmake -S "$ROOT" -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-$arch.cmake"
    # shellcheck disable=SC2086
    cmake --build "$dir" --target $WINDOWS_TARGETS -j "$JOBS"
    say "built $(program_path "$arch")"
}

# The Linux side of the program tests, with the Linux program they compare with.
build_host() {
    local dir=$ROOT/build/wine-host
    sh "$ROOT/scripts/install-deps.sh"
    cmake -S "$ROOT" -B "$dir" -DDEMO_WIN32_PROGRAM="$(program_path "$1")"
    cmake --build "$dir" --target wine_tests -j "$JOBS"
}

can_run_32bit() {
    /usr/lib/wine/wine --version > /dev/null 2>&1
}

# Shared with the run of this script inside with-servers.sh, which finds
# the prefixes made already; the outer run removes them.
WINE_DIR=${WINE_DIR:-}
cleanup() {
    [ -n "$WINE_DIR" ] || return 0
    [ ! -d "$WINE_DIR/prefix-i686" ] || WINEPREFIX=$WINE_DIR/prefix-i686 /usr/lib/wine/wineserver32 -k > /dev/null 2>&1 || true
    [ ! -d "$WINE_DIR/prefix-x86_64" ] || WINEPREFIX=$WINE_DIR/prefix-x86_64 /usr/lib/wine/wineserver64 -k > /dev/null 2>&1 || true
    rm -rf "$WINE_DIR"
}

# Exports the Wine of the arch and its own prefix, made on first use.
use_wine() {
    local arch=$1
    if [ "$arch" = i686 ]; then
        WINELOADER=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32 WINEARCH=win32
    else
        WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64 WINEARCH=win64
    fi
    if [ -z "$WINE_DIR" ]; then
        WINE_DIR=$(mktemp -d /tmp/demoplayer-wine.XXXXXX)
        export WINE_DIR
        trap cleanup EXIT
    fi
    export WINEPREFIX=$WINE_DIR/prefix-$arch WINEARCH WINESERVER WINELOADER
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] && return 0
    say "starting Wine ($arch)"
    env -u DISPLAY -u WAYLAND_DISPLAY "$WINELOADER" wineboot --init > "$WINE_DIR/wineboot-$arch.log" 2>&1
    "$WINESERVER" -w
}

# One closing line that any CI reader understands.
summarize() {
    local passed failed
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$3" | tail -n 1)
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$3" | tail -n 1)
    if [ -z "$passed$failed" ]; then
        say "$1 ($2) ended without a test summary (status $4)"
        return 0
    fi
    echo "win32-$2 $1: ${passed:-0} passed, ${failed:-0} failed"
}

# run_logged NAME ARCH COMMAND...: runs a test program in a fresh folder.
run_logged() {
    local name=$1 arch=$2 log status=0 run
    shift 2
    run=$(mktemp -d "$WINE_DIR/run.XXXXXX")
    log=$run.log
    say "running $name ($arch)"
    (cd "$run" && timeout "$TIMEOUT" "$@") 2>&1 | tee "$log" || status=$?
    "$WINESERVER" -k > /dev/null 2>&1 || true
    summarize "$name" "$arch" "$log" "$status"
    return "$status"
}

run_unit_tests() {
    local arch=$1 exe
    shift
    exe="$(build_dir "$arch")/tests/unit_tests.exe"
    [ -f "$exe" ] || { say "no $exe"; return 1; }
    use_wine "$arch"
    # The unit tests need no display; keep Wine off any X server around.
    run_logged unit_tests "$arch" env -u DISPLAY -u WAYLAND_DISPLAY "$WINELOADER" "$exe" "$@"
}

# Runs inside tests/env/with-servers.sh: the window tests, then the
# program tests.
display_tests() {
    local window_arch=$1 program_arch=$2 status=0
    use_wine "$window_arch"
    run_logged win32_tests "$window_arch" "$WINELOADER" "$(build_dir "$window_arch")/tests/win32/win32_tests.exe" \
        || status=1
    use_wine "$program_arch"
    run_logged wine_tests "$program_arch" "$ROOT/build/wine-host/tests/wine/wine_tests" || status=1
    return "$status"
}

if [ "${1:-}" = --display-tests ]; then
    display_tests "$2" "$3"
    exit $?
fi

case "$MODE" in
    auto|i686|x86_64) ;;
    *) say "WIN32_TEST_ARCH must be auto, i686 or x86_64"; exit 2 ;;
esac

if [ "$MODE" = auto ]; then
    build_windows i686
    build_windows x86_64
    run_arch=x86_64
    if can_run_32bit; then
        run_arch=i686
    else
        say "this kernel cannot run 32-bit programs: i686 build checked, tests run in the x86_64 build under 64-bit Wine"
    fi
    program_arch=x86_64
else
    build_windows "$MODE"
    run_arch=$MODE
    program_arch=$MODE
fi
build_host "$program_arch"

status=0
run_unit_tests "$run_arch" "$@" || status=1
"$ROOT/tests/env/with-servers.sh" "$0" --display-tests "$run_arch" "$program_arch" || status=1
exit "$status"
