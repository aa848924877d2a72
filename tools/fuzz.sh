#!/bin/sh
# Runs the fuzz target: first over the kept regression inputs, then for the
# given number of seconds from the generated fixtures. A finding is written
# to fuzz/findings/ and fails the run.
set -eu
native=$(cd "$1" && pwd)
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$native/fuzz
mkdir -p "$work/seeds" "$work/corpus" "$root/fuzz/findings"
"$native/make_samples" "$work/seeds"
"$native/make_samples" --fixtures "$work/seeds"
# Each run's own scratch directory for the real-file half of the target, in
# memory where the system has it.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
ICOREAD_FUZZ_DIR=$(mktemp -d "$base/icoread-fuzz.XXXXXX")
export ICOREAD_FUZZ_DIR
trap 'rm -rf "$ICOREAD_FUZZ_DIR"' EXIT
"$native/fuzz_read" -runs=0 "$root/fuzz/regressions" "$work/seeds"
# FUZZ_JOBS > 1 runs that many processes in libFuzzer's fork mode.
jobs=${FUZZ_JOBS:-1}
fork=""
[ "$jobs" -gt 1 ] && fork="-fork=$jobs -ignore_crashes=0"
# shellcheck disable=SC2086
"$native/fuzz_read" -max_total_time="$seconds" -max_len=70000 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/" $fork "$work/corpus" "$work/seeds"

# Line and branch coverage of the plug-in's own sources by the corpus.
if [ -x "$native/fuzz_read_cov" ] && command -v llvm-profdata-14 >/dev/null 2>&1; then
    LLVM_PROFILE_FILE="$work/cov.profraw" "$native/fuzz_read_cov" -runs=0 "$work/corpus" "$work/seeds" >/dev/null 2>&1
    llvm-profdata-14 merge -o "$work/cov.profdata" "$work/cov.profraw"
    llvm-cov-14 report "$native/fuzz_read_cov" -instr-profile="$work/cov.profdata" "$root/src"
fi
