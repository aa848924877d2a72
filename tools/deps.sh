#!/bin/sh
# Installs what the builds and tests need on Debian or Ubuntu, i386 Wine
# included. Installs nothing when everything is already there.
set -eu

packages="cmake make g++ clang llvm-14 libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev valgrind
g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 wine wine32:i386 icoutils python3 python3-pil locales libstb-dev"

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
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends $missing
fi

# The Japanese locale, for Wine's Japanese code page in the path tests.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "generating the ja_JP.UTF-8 locale"
    $sudo_cmd localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
fi
