#!/bin/sh
# Times both reading operations of each plug-in natively and under Wine,
# counts their instructions under callgrind, times the second plug-in's
# reads of PNG icons beside Pillow's, and prints the table. The native
# benchmark times the floor and both exports within each iteration, so that
# drift in the machine's load falls on all three alike; instruction counts do
# not drift.
set -eu
win32=$1
native=$2
root=$(pwd)
"$native/native_bench" --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
    --benchmark_out="$native/bench.json" --benchmark_out_format=json >/dev/null 2>&1
set --
for plugin in $(cat "$native/plugins.txt"); do
    (cd "$win32" && ICOREAD_PLUGIN=$plugin "$root/cmake/wine-run" bin/wine_bench.exe) >"$win32/bench-$plugin.json"
    counts=$native/callgrind-$plugin
    rm -rf "$counts"
    mkdir -p "$counts"
    valgrind --tool=callgrind --callgrind-out-file="$counts/count.%p" -q \
        "$native/count_instructions" "$native/lib$plugin.so" "$counts"
    set -- "$@" "$plugin" "$win32/bench-$plugin.json" "$counts"
done
# The second plug-in's PNG icons, which count_instructions left, through
# Pillow as a host might show them otherwise: a comparison, not a target.
/usr/bin/python3 "$root/bench/pillow_bench.py" "$native"/callgrind-icoread-any32/png-*.ico >"$native/pillow.json"
python3 "$root/bench/table.py" --pillow "$native/pillow.json" "$native/bench.json" "$@"
