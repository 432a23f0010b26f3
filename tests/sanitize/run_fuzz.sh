#!/usr/bin/env bash
# Fuzzes the map decoder for a bounded time from a freshly written seed corpus, then prints
# how many inputs ran. Fails when any job found a crash or a sanitizer report.
# usage: run_fuzz.sh FUZZ_BUILD_DIR SECONDS JOBS
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
here=$(cd "$(dirname "$0")" && pwd)

work="$build/fuzz-run"
rm -rf "$work/seeds" "$work/logs" "$work/artifacts"
mkdir -p "$work/seeds" "$work/corpus" "$work/logs" "$work/artifacts"
"$build/map_seeds" "$work/seeds"
echo "Fuzzing the map decoder for ${seconds}s with $jobs job(s); $(ls "$work/seeds" | wc -l) seed files," \
     "$(ls "$work/corpus" | wc -l) corpus files kept from earlier runs."

status=0
# Every job keeps freed memory in quarantine; a smaller one keeps many jobs affordable.
(cd "$work/logs" && ASAN_OPTIONS=quarantine_size_mb=64 "$here/with_sanitizers.sh" \
    "$build/fuzz_map_decode" -max_total_time="$seconds" -print_final_stats=1 \
    -jobs="$jobs" -workers="$jobs" -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$work/seeds" >"$work/main.log" 2>&1) || status=$?

runs=0
for log in "$work"/logs/fuzz-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
done
report='ERROR: (libFuzzer|[A-Za-z]+Sanitizer)|runtime error:|contract broken|deadly signal'
found=$(find "$work/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ] || grep -qE "$report" "$work"/main.log "$work"/logs/*.log; then
    echo "Map decoder fuzzing FAILED (exit $status, $found artifact(s) in $work/artifacts):"
    grep -hE -m1 -B2 -A30 "$report" "$work"/logs/*.log | head -n 40 || true
    for artifact in "$work"/artifacts/*; do
        [ -e "$artifact" ] && echo "reproduce: $here/with_sanitizers.sh $build/fuzz_map_decode $artifact"
    done
    exit 1
fi
echo "Map decoder fuzzing passed: $runs executions in ${seconds}s, corpus $(ls "$work/corpus" | wc -l) files."
