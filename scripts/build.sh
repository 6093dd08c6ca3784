#!/usr/bin/env bash
# Configures and builds Lumora into build/ (or $LUMORA_BUILD_DIR), with $LUMORA_JOBS jobs (default: all cores).
# Used by run.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_BUILD_DIR:-$root/build}
build_type=${LUMORA_BUILD_TYPE:-Release}

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
start=$(date +%s)
cmake --build "$build_dir" --parallel "${LUMORA_JOBS:-$(nproc)}"
echo "build: $(( $(date +%s) - start )) s"
