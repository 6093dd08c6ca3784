#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $LUMORA_FUZZ_BUILD_DIR) and runs each
# one briefly, starting from its seed corpus fuzz/corpus/<name>/ (and its dictionary fuzz/<name>.dict).
# The fuzzers share $LUMORA_FUZZ_SECONDS (default 60) seconds. A crash, a failed check, a sanitizer
# report, a leak or a hang fails the run; the input is kept in build-fuzz/artifacts/<name>/ and replays
# with build-fuzz/fuzzers/<name> <file>. Without clang nothing is built and the run passes.
# Used by test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
total_seconds=${LUMORA_FUZZ_SECONDS:-60}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found, fuzzers skipped"
    exit 0
fi

start=$(date +%s)
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMORA_BUILD_FUZZERS=ON -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target lumora_fuzzers --parallel "${LUMORA_JOBS:-$(nproc)}"
echo "fuzz build: $(( $(date +%s) - start )) s"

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
for name in "${fuzzers[@]}"; do
    artifacts="$build_dir/artifacts/$name"
    mkdir -p "$scratch/$name" "$artifacts"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
    [[ -f "$root/fuzz/$name.dict" ]] && options+=(-dict="$root/fuzz/$name.dict")
    seeds=()
    [[ -d "$root/fuzz/corpus/$name" ]] && seeds+=("$root/fuzz/corpus/$name")
    log="$scratch/$name.log"
    if "$build_dir/fuzzers/$name" "${options[@]}" "$scratch/$name" "${seeds[@]}" >"$log" 2>&1; then
        echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s, no failure"
    else
        status=1
        tail -n 60 "$log"
        echo "fuzz: $name FAILED; the input is in $artifacts/ (replay: $build_dir/fuzzers/$name <file>)"
    fi
done
echo "fuzz: $(( $(date +%s) - start )) s"
exit $status
