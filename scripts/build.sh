#!/usr/bin/env bash
# Configures and builds one of Lumora's two build trees, with $LUMORA_JOBS jobs (default: all cores).
#
#   scripts/build.sh [cmake --build arguments]
#       Release tree (GCC) in build/ (or $LUMORA_BUILD_DIR): the program, the test suites, the benchmarks
#       (LUMORA_BUILD_BENCH=OFF leaves the benchmarks out; LUMORA_TEST_PROCESS_PER_SUITE=ON runs each suite
#       but the page suites as one process, as CI does).
#   scripts/build.sh --sanitize [cmake --build arguments]
#       Sanitized tree (Clang, AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, assertions
#       on) in build-sanitize/ (or $LUMORA_SANITIZE_BUILD_DIR): the test suites and the libFuzzer targets.
#
# Extra arguments go to cmake --build (--target lumora_fuzzers builds only the fuzzers). Both trees
# compile through ccache when it is installed (see cmake/LumoraCompileSpeed.cmake); its cache is made
# large enough for both. Used by run.sh, test.sh, fuzz.sh and .ci/run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=false
if [[ "${1:-}" == "--sanitize" ]]; then
    sanitize=true
    shift
fi

# One cache serves both trees; it is made at least 8 GB large (a larger limit already set is kept). Its
# inode cache keeps the hash of every file it read (by device, inode, size and times): without it, every
# object fetched from the cache hashed the whole precompiled header again (200 MB and more), which took
# ten times as long as the rest of the fetch.
if command -v ccache >/dev/null 2>&1; then
    if [[ "$(ccache -k inode_cache 2>/dev/null)" != true ]]; then
        ccache -o inode_cache=true
    fi
    limit=$(ccache -k max_size 2>/dev/null || echo 0)
    if ! awk -v s="$limit" 'BEGIN { n = s + 0; u = substr(s, length(s))
            gb = (u == "T") ? n * 1000 : (u == "G") ? n : (u == "M") ? n / 1000 : (u == "K" || u == "k") ? n / 1e6 : n / 1e9
            exit !(n == 0 || gb >= 8) }'; then
        ccache -M 8G >/dev/null
    fi
fi

if $sanitize; then
    build_dir=${LUMORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}
    # A sanitized tree configured for another compiler is made afresh.
    if [[ -f "$build_dir/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build_dir/CMakeCache.txt"; then
        echo "build: $build_dir was configured for another compiler: making it afresh"
        rm -rf "$build_dir"
    fi
    # -O1 for the engine: the fuzzers and the drawing suites compute (the libraries below app/ and the test
    # code compile at -O0, see cmake/LumoraCompileSpeed.cmake). Line tables
    # (-gline-tables-only) are all the reports need, and cost far less to compile than full debug
    # information. Debug keeps assertions (Q_ASSERT, assert) on.
    configure=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
        -DLUMORA_SANITIZE=ON -DLUMORA_BUILD_FUZZERS=ON -DLUMORA_BUILD_BENCH=OFF)
else
    build_dir=${LUMORA_BUILD_DIR:-$root/build}
    configure=(-DCMAKE_BUILD_TYPE="${LUMORA_BUILD_TYPE:-Release}" -DLUMORA_BUILD_BENCH="${LUMORA_BUILD_BENCH:-ON}"
        -DLUMORA_TEST_PROCESS_PER_SUITE="${LUMORA_TEST_PROCESS_PER_SUITE:-OFF}")
fi

cmake -S "$root" -B "$build_dir" -G Ninja "${configure[@]}" >/dev/null
start=$(date +%s)
cmake --build "$build_dir" --parallel "${LUMORA_JOBS:-$(nproc)}" "$@"
echo "build: $(basename "$build_dir"): $(( $(date +%s) - start )) s"
