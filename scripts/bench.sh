#!/usr/bin/env bash
# Builds the benchmarks of the Release tree and runs them under a virtual X server.
#
#   scripts/bench.sh --smoke [program ...]
#       Every benchmark program (or those named) once, with a short filter and the shortest times: the
#       check that each still runs to its end, not a measurement. Fails when a program cannot be built,
#       does not start, exits with an error, reports a benchmark that ended in an error, or matches
#       nothing. CI runs this.
#
# Figures are taken by hand, on two pinned cores, as docs/performance.md says. The tree is build/ (or
# $LUMORA_BUILD_DIR); the benchmarks are built whatever LUMORA_BUILD_BENCH says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${LUMORA_BUILD_DIR:-$root/build}

if [[ "${1:-}" != "--smoke" ]]; then
    echo "usage: scripts/bench.sh --smoke [program ...]" >&2
    exit 2
fi
shift

# program -> its smoke arguments. A program that opens a case measures it cold once per process.
declare -A smoke=(
    [case_open]="--benchmark_filter=photos:4"
    [design_page]="--benchmark_filter=BM_(FaceSetupAppears|DesignPage(Memory|Idle|EngineFrame|DragTooth|ClickSelects))"
    [distortion_stroke]=""
    [face_landmarks]="--benchmark_filter=BM_DetectionAtTheProcessingSize/1|BM_ShapeModelLoad/compact:1"
    [frame_render]=""
    [gallery_signin]="--benchmark_filter=first_time:0"
    [quick_frame]="--benchmark_filter=BM_QuickFrame/scene:0|BM_ExportPng/panels:1|BM_EngineFrame/scene:0"
    [scene_archive]=""
    [scene_document]=""
    [server_sync]=""
    [simulation_layer]=""
    [stroke_meshing]=""
    [svg_templates]=""
    [tile_cache]=""
    [tooth_fills]=""
)
# Not a Google Benchmark program: a few seeds of the synchronisation simulation.
declare -A plain=([sync_seeds]="--count 2 --steps 40")

programs=("$@")
if ((${#programs[@]} == 0)); then
    programs=("${!smoke[@]}" "${!plain[@]}")
    mapfile -t programs < <(printf '%s\n' "${programs[@]}" | sort)
fi
for program in "${programs[@]}"; do
    if [[ ! -v "smoke[$program]" && ! -v "plain[$program]" ]]; then
        echo "bench: no benchmark program named $program" >&2
        exit 2
    fi
done
# Every program in bench/ has its smoke arguments here, so that a new one is not left out.
for source in "$root"/bench/*.cpp; do
    name=$(basename "$source" .cpp)
    if [[ ! -v "smoke[$name]" && ! -v "plain[$name]" ]]; then
        echo "bench: bench/$name.cpp has no smoke arguments in scripts/bench.sh" >&2
        exit 1
    fi
done

LUMORA_BUILD_BENCH=ON LUMORA_BUILD_DIR=$build_dir "$root/scripts/build.sh" --target "${programs[@]}"

sandbox=$(mktemp -d)
server=
cleanup() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p -m 700 "$sandbox/home" "$sandbox/runtime" "$sandbox/tmp"
# One server for every program, 1920 x 1080 as the figures assume; -noreset keeps it up between them.
export XAUTHORITY=$sandbox/Xauthority
(umask 077 && : >"$XAUTHORITY")
echo "ffff 0000  0000  0012 $(printf %s MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n') 0010 $(mcookie)" \
    | xauth -q -f "$XAUTHORITY" nmerge -
mkfifo "$sandbox/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -noreset -nolisten tcp \
    3>"$sandbox/display" 2>"$sandbox/xvfb.log" &
server=$!
if ! read -r -t 30 display_number <"$sandbox/display"; then
    echo "bench: error: the virtual X server did not start:" >&2
    cat "$sandbox/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$display_number QT_QPA_PLATFORM=xcb
export HOME=$sandbox/home XDG_RUNTIME_DIR=$sandbox/runtime TMPDIR=$sandbox/tmp
export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410
# server_sync's hundred writing devices run for two seconds instead of a minute.
export LUMORA_BENCH_SECONDS=${LUMORA_BENCH_SECONDS:-2}

failed=()
verdict=
for program in "${programs[@]}"; do
    start=$(date +%s)
    log=$sandbox/$program.log
    status=0
    if [[ -v "plain[$program]" ]]; then
        # shellcheck disable=SC2086  # the arguments are words
        (cd "$build_dir" && timeout 300 "bench/$program" ${plain[$program]}) >"$log" 2>&1 || status=$?
    else
        json=$sandbox/$program.json
        # shellcheck disable=SC2086
        (cd "$build_dir" && timeout 300 "bench/$program" ${smoke[$program]} --benchmark_min_time=0.01 \
            --benchmark_out="$json" --benchmark_out_format=json) >"$log" 2>&1 || status=$?
        # A benchmark that skipped with an error leaves the exit status at 0; one that matched nothing
        # leaves an empty list.
        if ((status == 0)); then
            verdict=$(python3 - "$json" <<'EOF'
import json, sys
try:
    runs = json.load(open(sys.argv[1])).get("benchmarks", [])
except (OSError, ValueError) as error:
    print(f"no results ({error})")
    sys.exit()
errors = [f'{run["name"]}: {run.get("error_message", "")}' for run in runs if run.get("error_occurred")]
print("; ".join(errors) if errors else ("" if runs else "no benchmark matched"))
EOF
)
            [[ -n "$verdict" ]] && status=1
        fi
    fi
    seconds=$(($(date +%s) - start))
    if ((status == 0)); then
        echo "bench: $program: ${seconds} s, ran"
        grep -E '^BM_' "$log" | sed 's/^/bench:   /' || true
    else
        echo "bench: $program: ${seconds} s, FAILED (exit $status)${verdict:+: $verdict}"
        grep -v '^lmx: \|^vellox: ' "$log" | tail -n 20 | sed 's/^/bench:   /' || true
        failed+=("$program")
    fi
    verdict=
done

if ((${#failed[@]})); then
    echo "bench: failed: ${failed[*]}"
    exit 1
fi
echo "bench: all ${#programs[@]} programs ran"
