#!/bin/sh
# Installs what the builds and tests need on Debian 12 or 13, i386 Wine
# included, and the i386 compilers and zlib of the native tests that run
# the DLL's paths. Installs nothing when everything is already there. Packages are
# named without an LLVM version, so each release brings the one that goes
# with its clang.
set -eu

packages="cmake make g++ clang llvm libclang-rt-dev googletest libgtest-dev libbenchmark-dev valgrind
g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 wine wine32:i386 icoutils imagemagick python3 python3-pil locales libstb-dev libspng-dev libpng-dev
libz-mingw-w64-dev zlib1g-dev unzip g++-multilib zlib1g-dev:i386"

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd="sudo"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo_cmd dpkg --add-architecture i386
    fi
    # sudo drops the caller's environment, so the setting goes through env.
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# The Japanese locale, for Wine's Japanese code page in the path tests. Named
# in /etc/locale.gen, so that the next locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "generating the ja_JP.UTF-8 locale"
    if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'ja_JP.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
    fi
    $sudo_cmd locale-gen
fi
