#!/bin/sh
# Runs the reference host under Wine on the generated sample icons, with a
# preview of each picture. Output goes through a pipe so that Wine hands the
# colour codes to the terminal unchanged.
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
