#!/bin/sh
# Runs the reference host under Wine on the generated sample icons.
set -eu
win32=$1
native=$2
samples=$native/samples
mkdir -p "$samples"
"$native/make_samples" "$samples"
cd "$win32"
exec "$OLDPWD/cmake/wine-run" bin/icohost.exe bin/icoread.dll "$OLDPWD/$samples"/*.ico
