#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Lumora application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

app="$build_dir/app/lumora"
if [[ ! -x "$app" ]]; then
    echo "run: everything is built, but there is no application to start yet: so far Lumora is the engine" \
         "library and its tests (scripts/test.sh runs them)."
    exit 0
fi
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
