#!/bin/sh
# Installs the Debian packages the build and the tests need.
# Idempotent: does nothing but a dpkg query and a locale check when
# everything is present.
set -eu

PACKAGES="
g++ make cmake pkg-config libgtest-dev
clang libclang-rt-14-dev
libexpat1-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev libfreetype-dev
libvorbis-dev libogg-dev
libx11-dev libxxf86vm-dev libxtst-dev libgl-dev libglu1-mesa-dev
xvfb xauth x11-utils x11-xserver-utils libgl1-mesa-dri fonts-dejavu-core
xserver-xorg-core xserver-xorg-video-dummy
pulseaudio pulseaudio-utils sox valgrind
locales
"

missing=""
for p in $PACKAGES; do
    # One line per installed architecture: any installed one will do.
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done

need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "install-deps: $1 (run as root to install)" >&2
        exit 1
    fi
}

if [ -n "$missing" ]; then
    need_root "missing packages:$missing"
    export DEBIAN_FRONTEND=noninteractive
    APT="apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3"
    $APT update -q
    # shellcheck disable=SC2086
    $APT install -y -q --no-install-recommends $missing
fi

# A locale with a decimal comma: tests check that numbers read the same
# in it (the launcher's GTK sets the locale from the environment).
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\{0,1\}8'; then
    need_root "missing locale de_DE.UTF-8"
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
