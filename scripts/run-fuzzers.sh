#!/bin/sh
# Runs every libFuzzer program of a fuzz build for a given time each, one after the other, at
# the lowest priority, each on a working corpus (build-fuzz/fuzz-corpus/<name>, where new inputs
# go) and its seed folder from the tree. Findings land in build-fuzz/fuzz-artifacts/; a summary
# line per program (executions, coverage, features, corpus) goes to build-fuzz/fuzz-summary.txt.
#
#   scripts/run-fuzzers.sh BUILD_DIR [SECONDS] [NAME_PATTERN]
#
# NAME_PATTERN (a grep pattern) picks some of the programs. Exit status 1 when a program found
# a crash, a leak or a time-out.
set -u
build=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS] [NAME_PATTERN]}
seconds=${2:-60}
pattern=${3:-.}
list="$build/fuzz-targets.txt"
[ -f "$list" ] || { echo "no $list: configure with -DTELMIRA_FUZZ=ON first" >&2; exit 2; }
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
summary="$build/fuzz-summary.txt"
: > "$summary"
status=0
while read -r program seeds; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    echo "$name" | grep -q -- "$pattern" || continue
    corpus="$build/fuzz-corpus/$name"
    log="$build/fuzz-logs/$name.log"
    mkdir -p "$corpus"
    echo "== $name: $seconds s"
    nice -n 19 "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
        "$corpus" "$seeds" > "$log" 2>&1
    result=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1)
    corp=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -n 1)
    line="$name: ${runs:-?} runs, ${cov:-cov: ?}, ${ft:-ft: ?}, ${corp:-corp: ?}, exit $result"
    echo "$line" | tee -a "$summary"
    if [ "$result" -ne 0 ]; then
        status=1
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5
    fi
done < "$list"
exit $status
