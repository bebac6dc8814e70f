#!/bin/bash
# Cross-builds the shared code's unit tests and the Windows platform layer's
# tests for Windows (MinGW-w64, i686) and runs them under Wine in a throw-away
# Wine prefix: the unit tests without a display, the platform tests (which
# show the launcher dialog) on the private X server of
# tests/env/with-servers.sh. Extra arguments go to both test programs (e.g.
# --gtest_filter=...). Exits non-zero when a test fails.
#
# Kernels started without 32-bit support (ia32 emulation off) cannot run the
# 32-bit Wine. Then the i686 build is still compiled and linked, and the tests
# run in the x86_64 build under 64-bit Wine instead; it says so on stderr.
# WIN32_TEST_ARCH=auto (default), i686 or x86_64 picks the arch that runs.
# WIN32_TEST_TIMEOUT: seconds the test run may take (default 900).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MODE=${WIN32_TEST_ARCH:-auto}
TIMEOUT=${WIN32_TEST_TIMEOUT:-900}
JOBS=${WIN32_JOBS:-$(nproc)}

say() { echo "test-win32: $*" >&2; }

build_dir() {
    case "$1" in
        i686) echo "$ROOT/build/win32" ;;
        x86_64) echo "$ROOT/build/win64" ;;
    esac
}

build_unit_tests() {
    local arch=$1 dir
    dir=$(build_dir "$arch")
    WIN32_ARCH=$arch bash "$ROOT/scripts/install-win32-deps.sh"
    cmake -S "$ROOT" -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-$arch.cmake"
    cmake --build "$dir" --target unit_tests win32_tests -j "$JOBS"
}

can_run_32bit() {
    /usr/lib/wine/wine --version > /dev/null 2>&1
}

WINEPREFIX_DIR=""
cleanup() {
    [ -n "$WINEPREFIX_DIR" ] || return 0
    "$WINESERVER" -k > /dev/null 2>&1 || true
    rm -rf "$WINEPREFIX_DIR"
}

run_under_wine() {
    local arch=$1 exe platform_exe status log
    exe="$(build_dir "$arch")/tests/unit_tests.exe"
    platform_exe="$(build_dir "$arch")/tests/win32/win32_tests.exe"
    [ -f "$exe" ] || { say "no $exe"; return 1; }
    [ -f "$platform_exe" ] || { say "no $platform_exe"; return 1; }
    if [ "$arch" = i686 ]; then
        WINE=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32 WINEARCH=win32
    else
        WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64 WINEARCH=win64
    fi
    WINEPREFIX_DIR=$(mktemp -d /tmp/demoplayer-wine.XXXXXX)
    trap cleanup EXIT
    export WINEPREFIX=$WINEPREFIX_DIR/prefix WINEARCH WINESERVER WINELOADER=$WINE
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # The unit tests need no display; keep Wine off any X server around.
    unset DISPLAY WAYLAND_DISPLAY
    say "starting Wine ($arch)"
    "$WINE" wineboot --init > "$WINEPREFIX_DIR/wineboot.log" 2>&1
    "$WINESERVER" -w
    # Tests create temporary folders in the working directory.
    mkdir "$WINEPREFIX_DIR/run"
    log=$WINEPREFIX_DIR/unit_tests.log
    say "running $exe"
    status=0
    (cd "$WINEPREFIX_DIR/run" && timeout "$TIMEOUT" "$WINE" "$exe" "$@") 2>&1 | tee "$log" || status=$?
    summarize "unit_tests" "$arch" "$log" "$status"

    # The platform tests need a display: a fresh wineserver picks it up.
    "$WINESERVER" -k > /dev/null 2>&1 || true
    "$WINESERVER" -w
    log=$WINEPREFIX_DIR/win32_tests.log
    say "running $platform_exe"
    local platform_status=0
    (cd "$WINEPREFIX_DIR/run" && timeout "$TIMEOUT" "$ROOT/tests/env/with-servers.sh" \
        "$WINE" "$platform_exe" "$@") 2>&1 | tee "$log" || platform_status=$?
    summarize "win32_tests" "$arch" "$log" "$platform_status"
    [ "$status" = 0 ] || return "$status"
    return "$platform_status"
}

# One closing line per test program that any CI reader understands.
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

case "$MODE" in
    auto|i686|x86_64) ;;
    *) say "WIN32_TEST_ARCH must be auto, i686 or x86_64"; exit 2 ;;
esac

run_arch=$MODE
if [ "$MODE" != x86_64 ]; then
    build_unit_tests i686
    if [ "$MODE" = auto ]; then
        if can_run_32bit; then
            run_arch=i686
        else
            say "this kernel cannot run 32-bit programs: i686 build checked, tests run in the x86_64 build under 64-bit Wine"
            run_arch=x86_64
        fi
    fi
fi
[ "$run_arch" = x86_64 ] && build_unit_tests x86_64
run_under_wine "$run_arch" "$@"
