#!/bin/sh
# Installs what is needed, builds the player, packs the project's own sample
# show and plays it in a window. Without a display it plays on a virtual X
# server, silently, and ends by itself when the show is over.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$JOBS" --target demoplayer-x11 make-sample-show

mkdir -p build/sample
cd build/sample
"$ROOT/build/release/tools/make-sample-show"

PLAYER="$ROOT/build/release/src/platform/x11/demoplayer-x11"
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: playing on a virtual X server without sound."
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$PLAYER" -windowed -nosound
fi

# Sound goes to an OSS device; PulseAudio's OSS emulation stands in for one.
if [ -w /dev/dsp ]; then
    exec "$PLAYER" -windowed
fi
PULSEDSP=$(ls /usr/lib/*/pulseaudio/libpulsedsp.so 2>/dev/null | head -n 1 || true)
if [ -n "$PULSEDSP" ] && pactl info >/dev/null 2>&1; then
    LD_PRELOAD="$PULSEDSP" exec "$PLAYER" -windowed
fi
echo "No sound device: playing without sound."
exec "$PLAYER" -windowed -nosound
