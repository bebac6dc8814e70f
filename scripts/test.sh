#!/bin/sh
# Installs what the build and the tests need, builds, and runs every test:
# a plain build, a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# short runs of the fuzz targets (clang), and the shared code's tests
# cross-compiled for Windows and run under Wine.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"

run_variant() {
    name=$1
    shift
    echo "=== $name build ==="
    cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "build/$name" -j "$JOBS"
    echo "=== $name tests ==="
    tests/env/with-servers.sh ctest --test-dir "build/$name" --output-on-failure -j "$JOBS"
}

run_variant plain -DDEMO_SANITIZE=OFF
run_variant asan -DDEMO_SANITIZE=ON

echo "=== fuzz targets ==="
tests/fuzz/run.sh build/fuzz

if [ -x scripts/test-win32.sh ]; then
    echo "=== Windows build under Wine ==="
    scripts/test-win32.sh
fi
echo "=== all tests passed ==="
