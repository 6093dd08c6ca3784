#!/usr/bin/env bash
# Lints the program's QML with the build's modules (after a build):
#
#   scripts/qmllint.sh [FILE.qml ...]
#
# Without files it lints every QML file under app/. Prints each warning and ends with status 1 when there is
# any. LUMORA_BUILD_DIR names the build folder (default: build).
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$checkout/build}
qmllint=${QMLLINT:-/usr/lib/qt6/bin/qmllint}
imports=$build/qml
if [[ ! -f $imports/com/quillfield/viewcontrollers/qmldir ]]; then
    echo "qmllint: no QML modules in $imports: build first" >&2
    exit 2
fi

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
    mapfile -t files < <(cd "$checkout" && find app -name '*.qml' | sort)
fi

cd "$checkout"
output=$("$qmllint" -I "$imports" "${files[@]}" 2>&1) && status=0 || status=$?
if [[ -n $output ]]; then
    printf '%s\n' "$output"
fi
if [[ $status -ne 0 ]] || grep -q '^Warning' <<<"$output"; then
    echo "qmllint: $(grep -c '^Warning' <<<"$output" || true) warnings" >&2
    exit 1
fi
