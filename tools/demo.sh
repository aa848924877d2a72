#!/bin/sh
# Runs the reference host under Wine on the generated sample icons, with a
# preview of each picture, through icoread.dll; then the icon whose first
# image is 16 x 16 through both plug-ins: icoread.dll refuses it, and
# icoread-any32.dll shows its 32 x 32 image. Output goes through a pipe so
# that Wine hands the colour codes to the terminal unchanged.
set -eu
win32=$1
native=$2
root=$(pwd)
samples=$root/$native/samples
mkdir -p "$samples"
"$native/make_samples" "$samples"
cd "$win32"
set --
for name in sun-1bpp sun-4bpp sun-8bpp sun-24bpp sun-32bpp sun-three-sizes refused-16x16 refused-48x48 refused-png; do
    set -- "$@" "$samples/$name.ico"
done
"$root/cmake/wine-run" bin/icohost.exe --preview bin/icoread.dll "$@" | cat
for plugin in $(cat plugins.txt); do
    echo
    echo "== sun-16-first.ico through $plugin.dll"
    "$root/cmake/wine-run" bin/icohost.exe --preview "bin/$plugin.dll" "$samples/sun-16-first.ico" | cat
done
