#!/bin/sh
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer) and runs each one: every seed and regression input
# once, then a short fuzzing run with a fixed seed and a fixed number of
# runs. A crash, leak, timeout or sanitizer report fails the script.
# usage: tests/fuzz/run.sh [build directory]   (default build/fuzz)
set -eu
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${1:-build/fuzz}
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

cmake -S . -B "$BUILD" -DDEMO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS" --target fuzzers
BUILD=$(cd "$BUILD" && pwd)

SEEDS=$BUILD/fuzz-seeds
rm -rf "$SEEDS"
"$BUILD/tests/fuzz/make-fuzz-seeds" "$SEEDS"

# Each target and its number of fuzzing runs: a few seconds to twenty each.
TARGETS="pack:20000 zlib:15000 script:30000 jpeg:8000 png:300000 join:15000 font:4000 ogg:80000 obj:300000"

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
for entry in $TARGETS; do
    target=${entry%%:*}
    runs=${entry#*:}
    fuzzer=$BUILD/tests/fuzz/${target}_fuzzer
    inputs="$SEEDS/$target"
    if [ -d "$ROOT/tests/fuzz/regressions/$target" ]; then
        inputs="$inputs $ROOT/tests/fuzz/regressions/$target"
    fi
    echo "=== fuzz $target: replay ==="
    # shellcheck disable=SC2086
    "$fuzzer" -runs=0 -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=400 $inputs
    echo "=== fuzz $target: $runs runs ==="
    mkdir "$SCRATCH/$target"
    # shellcheck disable=SC2086
    "$fuzzer" -seed=1 -runs="$runs" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=400 -max_len=65536 \
        -artifact_prefix="$SCRATCH/$target-" "$SCRATCH/$target" $inputs
done
echo "=== fuzz targets passed ==="
