#!/bin/sh
# Times both reading operations of each plug-in natively and under Wine,
# counts their instructions under callgrind, times the second plug-in's
# reads of PNG icons beside other PNG decoders (natively stb_image, libspng
# and libpng, under Wine stb_image, each with the same fit after it) and
# zlib's inflate alone, and beside Pillow's, counts every call of the second
# plug-in over the fuzz corpus against the worst-case bound, and prints the
# table. The native benchmark times the floor and both exports within each
# iteration, so that drift in the machine's load falls on all three alike;
# instruction counts do not drift.
set -eu
win32=$1
native=$2
root=$(pwd)
# The files read below: the builder's and Pillow's PNG icons, the stream
# that goes on after its image, and pictures at the format's extremes.
files=$(cd "$native" && pwd)/bench-files
rm -rf "$files"
"$native/bench_inputs" "$files"
/usr/bin/python3 "$root/bench/pillow_icons.py" "$files"
"$native/native_bench" --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
    --benchmark_out="$native/bench.json" --benchmark_out_format=json "$files" >/dev/null 2>&1
"$native/peer_bench" "$native/libicoread-any32.so" "$files"/png-*.ico >"$native/peers.json"
set --
for plugin in $(cat "$native/plugins.txt"); do
    # Wine finds the Linux folders on its drive Z:.
    (cd "$win32" && ICOREAD_PLUGIN=$plugin "$root/cmake/wine-run" bin/wine_bench.exe \
        $(for f in "$files"/png-*.ico "$files"/tail-*.ico; do printf 'Z:%s ' "$f"; done)) >"$win32/bench-$plugin.json"
    counts=$native/callgrind-$plugin
    rm -rf "$counts"
    mkdir -p "$counts"
    valgrind --tool=callgrind --callgrind-out-file="$counts/count.%p" -q \
        "$native/count_instructions" "$native/lib$plugin.so" "$counts" "$files"
    set -- "$@" "$plugin" "$win32/bench-$plugin.json" "$counts"
done
# The second plug-in's PNG icons through Pillow as a host might show them
# otherwise: a comparison, not a target.
/usr/bin/python3 "$root/bench/pillow_bench.py" "$files"/png-*.ico >"$native/pillow.json"
# The worst case: the fuzz target's seeds, its kept findings and the corpus
# a campaign left, beside the files above.
seeds=$files/seeds
mkdir -p "$seeds"
"$native/make_samples" "$seeds"
"$native/make_samples" --fixtures "$seeds"
bound=$native/callgrind-bound
rm -rf "$bound"
mkdir -p "$bound"
valgrind --tool=callgrind --callgrind-out-file="$bound/count.%p" -q \
    "$native/count_bound" "$bound" "$seeds" "$root/fuzz/regressions" "$native/fuzz/corpus" "$files" "$files/bound"
python3 "$root/bench/table.py" --pillow "$native/pillow.json" --peers "$native/peers.json" --bound "$bound" \
    "$native/bench.json" "$@"
