#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitized tree (build-sanitize/, or $LUMORA_SANITIZE_BUILD_DIR; see
# scripts/build.sh) and runs each one briefly, starting from its seed corpus fuzz/corpus/<name>/ (and its
# dictionary fuzz/<name>.dict). Each fuzzer runs for its share of $LUMORA_FUZZ_SECONDS (default 60; 0
# skips them), side by side with the others, one per core. A crash, a failed check, a sanitizer report, a leak or a hang fails the run; the input is kept in
# build-sanitize/artifacts/<name>/ and replays with build-sanitize/fuzzers/<name> <file>. Without clang
# nothing is built and the run passes. Used by test.sh and .ci/run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}
total_seconds=${LUMORA_FUZZ_SECONDS:-60}

if (( total_seconds == 0 )); then
    echo "fuzz: skipped (LUMORA_FUZZ_SECONDS=0)"
    exit 0
fi
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found, fuzzers skipped"
    exit 0
fi

start=$(date +%s)
"$root/scripts/build.sh" --sanitize --target lumora_fuzzers

mapfile -t fuzzers < "$build_dir/fuzzers.txt"
if [[ ${#fuzzers[@]} -eq 0 ]]; then
    echo "fuzz: no fuzzers"
    exit 0
fi
seconds=$(( total_seconds / ${#fuzzers[@]} ))
(( seconds >= 5 )) || seconds=5

# New inputs the fuzzers find go to a scratch corpus; the seeds in the repository stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# fuzz_one <name>: runs one fuzzer for its share of the time; its output goes to its log, and its exit
# status to <log>.status.
fuzz_one() {
    local name=$1
    local artifacts="$build_dir/artifacts/$name"
    mkdir -p "$scratch/$name" "$artifacts"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
    [[ -f "$root/fuzz/$name.dict" ]] && options+=(-dict="$root/fuzz/$name.dict")
    local seeds=()
    [[ -d "$root/fuzz/corpus/$name" ]] && seeds+=("$root/fuzz/corpus/$name")
    local result=0
    "$build_dir/fuzzers/$name" "${options[@]}" "$scratch/$name" "${seeds[@]}" >"$scratch/$name.log" 2>&1 || result=$?
    echo "$result" >"$scratch/$name.status"
}
# The fuzzers run side by side, at most one per core (each is one process that keeps a core busy): each
# keeps its whole share of the time, and the phase takes that share once per round of cores.
jobs=${LUMORA_JOBS:-$(nproc)}
running=0
for name in "${fuzzers[@]}"; do
    if (( running >= jobs )); then
        wait -n || true
        running=$(( running - 1 ))
    fi
    fuzz_one "$name" &
    running=$(( running + 1 ))
done
wait
for name in "${fuzzers[@]}"; do
    log="$scratch/$name.log"
    artifacts="$build_dir/artifacts/$name"
    if [[ "$(cat "$scratch/$name.status" 2>/dev/null)" == 0 ]]; then
        echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s, no failure"
    else
        status=1
        tail -n 60 "$log"
        echo "fuzz: $name FAILED; the input is in $artifacts/ (replay: $build_dir/fuzzers/$name <file>)"
    fi
done
echo "fuzz: $(( $(date +%s) - start )) s"
exit $status
