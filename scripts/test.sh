#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under one virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# Tests get private runtime, settings, data and cache folders: nothing of the user's is read or touched.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -m 0700 "$sandbox/runtime"
mkdir -p "$sandbox/config" "$sandbox/data" "$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" XDG_CACHE_HOME="$sandbox/cache"
export QT_QPA_PLATFORM=xcb
export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410

start=$(date +%s)
status=0
# -noreset: by default the X server resets whenever its last client leaves, and a test that connects
# during the reset fails to find a display.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j"${LUMORA_JOBS:-$(nproc)}" "$@" || status=$?
echo "tests: $(( $(date +%s) - start )) s"

# Fuzzing (full runs only): with clang present, the libFuzzer targets are built in build-fuzz/ and
# each runs briefly; a crash fails the run (see scripts/fuzz.sh).
if [[ $# -eq 0 ]]; then
    "$root/scripts/fuzz.sh" || status=1
fi
exit $status
