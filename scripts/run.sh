#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Lumora program (build/app/lumora). Its cloud is the
# embedded local back-end in the application data folder, so nothing else needs to run. Without a
# display the program runs on a virtual X server (xvfb-run). Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

app="$build_dir/app/lumora"
if [[ ! -x "$app" ]]; then
    echo "run: error: the build made no program at $app" >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: no display: Lumora runs on a virtual X server and quits when it is asked to (Ctrl+C)"
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
