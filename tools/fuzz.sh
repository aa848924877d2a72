#!/bin/sh
# Runs the fuzz target: first over the kept regression inputs and the
# generated seeds, then, for a positive number of seconds, a campaign of new
# inputs from the seeds followed by the source coverage its corpus reaches.
# With 0 seconds only the replay runs, which gives the same result every time.
# A finding is written to the build tree's fuzz/findings/ and fails the run.
set -eu
native=$(cd "$1" && pwd)
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$native/fuzz
findings=$work/findings
mkdir -p "$work/seeds" "$work/corpus" "$findings"
"$native/make_samples" "$work/seeds"
"$native/make_samples" --fixtures "$work/seeds"
# Each run's own scratch directory for the real-file half of the target, in
# memory where the system has it.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
ICOREAD_FUZZ_DIR=$(mktemp -d "$base/icoread-fuzz.XXXXXX")
export ICOREAD_FUZZ_DIR
trap 'rm -rf "$ICOREAD_FUZZ_DIR"' EXIT
"$native/fuzz_read" -runs=0 -artifact_prefix="$findings/" "$root/fuzz/regressions" "$work/seeds"
[ "$seconds" -gt 0 ] || exit 0
# FUZZ_JOBS > 1 runs that many processes in libFuzzer's fork mode.
jobs=${FUZZ_JOBS:-1}
fork=""
[ "$jobs" -gt 1 ] && fork="-fork=$jobs -ignore_crashes=0"
# shellcheck disable=SC2086
"$native/fuzz_read" -max_total_time="$seconds" -max_len=70000 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" $fork "$work/corpus" "$work/seeds"

# Line and branch coverage of the plug-in's own sources by the corpus, with
# the LLVM tools of the clang that built it.
major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
profdata="" cov=""
for suffix in "-$major" ""; do
    if [ -z "$profdata" ] && command -v "llvm-profdata$suffix" >/dev/null 2>&1 &&
        command -v "llvm-cov$suffix" >/dev/null 2>&1; then
        profdata=llvm-profdata$suffix cov=llvm-cov$suffix
    fi
done
if [ -z "$profdata" ]; then
    echo "fuzz.sh: no llvm-profdata and llvm-cov for clang $major; no coverage report" >&2
    exit 1
fi
LLVM_PROFILE_FILE="$work/cov.profraw" "$native/fuzz_read_cov" -runs=0 "$work/corpus" "$work/seeds" >/dev/null 2>&1
"$profdata" merge -o "$work/cov.profdata" "$work/cov.profraw"
"$cov" report "$native/fuzz_read_cov" -instr-profile="$work/cov.profdata" "$root/src"
