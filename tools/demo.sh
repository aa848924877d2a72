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
"$root/cmake/wine-run" bin/icohost.exe --preview bin/icoread.dll "$samples"/*.ico | cat
