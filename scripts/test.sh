#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under virtual X servers.
#
#   scripts/test.sh [ctest arguments]               Release tree in build/ (or $LUMORA_BUILD_DIR)
#   scripts/test.sh --sanitize [ctest arguments]    Sanitized tree (Clang, AddressSanitizer, LeakSanitizer and
#       UndefinedBehaviorSanitizer) in build-sanitize/ (or $LUMORA_SANITIZE_BUILD_DIR). Each suite runs as
#       one test, and any sanitizer report (a leak included) fails the run. Reports are written to
#       <build folder>/sanitizer-reports/ and printed at the end, one summary line each.
#
# A full normal run (no ctest arguments) ends with scripts/fuzz.sh, which builds the fuzzers in the
# sanitized tree and runs them; LUMORA_FUZZ_SECONDS=0 leaves them out. See scripts/build.sh for the trees.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=false
if [[ "${1:-}" == "--sanitize" ]]; then
    sanitize=true
    shift
fi

"$root/scripts/install-deps.sh"

test_env=()
timeout=300
if $sanitize; then
    build_dir=${LUMORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}
    "$root/scripts/build.sh" --sanitize

    # detect_leaks: every test process is checked for leaks when it exits; a leak fails its suite.
    # allocator_may_return_null: a malloc or realloc that cannot be met returns null, as the C library's
    #   does (operator new still reports), so code that handles a failed allocation stays testable.
    # verify_asan_link_order: the Mesa driver preloaded below comes before the sanitizer runtime.
    # intercept_tls_get_addr: the sanitizer runtime takes a dynamic TLS block that happens to start 16
    #   bytes into a page for one with a pre-2.25 glibc header, reads a range from the words before it,
    #   and the leak check then crashes scanning that range ("Tracer caught signal 11"), at random.
    #   Off, the blocks are still scanned: they are heap blocks reached through the thread's TLS.
    # log_path, log_exe_name: every report, a helper process's included, goes to a file of its own named
    #   after the executable and process; the list is printed after the run. strip_path_prefix: source
    #   paths in the stacks are shown relative to the checkout.
    reports=$build_dir/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    report_options=log_path=$reports/report:log_exe_name=1:strip_path_prefix=$root/
    export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:verify_asan_link_order=0:intercept_tls_get_addr=0:$report_options
    # print_suppressions=0: a process whose only leaks were suppressed writes no file (the list of
    #   suppressions it used would otherwise count as a report).
    export LSAN_OPTIONS=suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:$report_options
    # A failed suite's output lists only its failed tests; the report files hold the rest.
    export GTEST_BRIEF=1

    # Mesa unloads its software driver when the display connection closes, and leak reports of the
    # driver's start-up blocks then name no library a suppression could match. Preloading the driver keeps
    # it mapped. Only the test processes get it (ctest passes it on), not the X server, and of those only the
    # window-system suites' (the other suites' tests unset it, see tests/CMakeLists.txt): loading the driver
    # and the LLVM it links costs a process about 0.3 CPU-seconds.
    driver=$(dpkg-query -L libgl1-mesa-dri 2>/dev/null | grep -m1 '/dri/swrast_dri\.so$' || true)
    if [[ -z "$driver" || ! -e "$driver" ]]; then
        echo "test: error: Mesa's software driver (swrast_dri.so from libgl1-mesa-dri) was not found" >&2
        exit 1
    fi
    test_env=(env "LD_PRELOAD=$driver")
    # Each suite is one test here (see tests/CMakeLists.txt). The largest took nearly 900 s on a
    # loaded machine: the limit only catches a hang.
    timeout=1800
else
    build_dir=${LUMORA_BUILD_DIR:-$root/build}
    "$root/scripts/build.sh"
fi

# Tests get private runtime, settings, data and cache folders: nothing of the user's is read or touched.
# Their home folder is the run's own too: Qt's test mode keeps the suites' settings, data and caches in
# ~/.qttest, which a run would otherwise inherit from the last one and share with one running beside it.
# Only the tests get it: the fuzzers' build after them uses the user's compiler cache.
sandbox=$(mktemp -d)
servers=()
# The back-end suites also run their store on PostgreSQL: a private cluster in a folder of its own (outside
# the sandbox, which only this user may enter), its connection string in LUMORA_TEST_POSTGRES. Without it
# those suites skip their PostgreSQL tests, or fail them under CI.
postgres_dir=$(mktemp -u -d "${TMPDIR:-/tmp}/lumora-postgres.XXXXXX")
trap 'kill "${servers[@]}" 2>/dev/null; "$root/scripts/postgres-test-cluster.sh" stop "$postgres_dir"; rm -rf "$sandbox"' EXIT
if postgres=$("$root/scripts/postgres-test-cluster.sh" start "$postgres_dir" $$); then
    export LUMORA_TEST_POSTGRES=$postgres
else
    echo "test: warning: no PostgreSQL cluster for the tests; its suites skip or fail" >&2
fi
mkdir -m 0700 "$sandbox/runtime" "$sandbox/home" "$sandbox/tmp"
mkdir -p "$sandbox/config" "$sandbox/data" "$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" XDG_CACHE_HOME="$sandbox/cache"
export QT_QPA_PLATFORM=xcb
export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410
# Mesa's software renderer draws on the thread that asks for it rather than on threads of its own (one per
# core by default): ctest already runs a test per core, and handing each frame to other threads and
# waiting for them cost the page tests about a fifth of their CPU time. The pictures are the same.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
# No session bus: without an address, the D-Bus library of a program under test starts one itself by
# forking from a program that already runs threads, which can hang in the sanitizers' allocator. An
# address that refuses at once lets Qt go on without the bus, as on a machine that has none.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/runtime/no-session-bus"

# Virtual X servers (1920 x 1080, 24-bit colour, no window manager): one for the suites at large, and one
# per ctest job for the suites that type into their windows, which ctest hands out one test each from the
# resource list below (tests/CMakeLists.txt, KEYBOARD), so that such tests run side by side. Each server
# picks a free display number and accepts only clients holding this run's cookie. -noreset: by default an
# X server resets whenever its last client leaves, and a test that connects during the reset fails to
# find a display.
# LUMORA_TEST_JOBS: tests run at once (default: LUMORA_JOBS, or one per core). The suites wait on
# processes, files and windows for about a third of their time, so CI runs one more than it has cores.
jobs=${LUMORA_TEST_JOBS:-${LUMORA_JOBS:-$(nproc)}}
export XAUTHORITY=$sandbox/Xauthority
# One cookie for every display number (address family "wild", no display number).
(umask 077 && : >"$XAUTHORITY")
echo "ffff 0000  0000  0012 $(printf %s MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n') 0010 $(mcookie)" \
    | xauth -q -f "$XAUTHORITY" nmerge -
# start_display <n>: starts a server and sets display_number to the number it took.
start_display() {
    local fifo=$sandbox/display-$1
    mkfifo "$fifo"
    Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -noreset -nolisten tcp \
        3>"$fifo" 2>"$sandbox/xvfb-$1.log" &
    servers+=($!)
    if ! read -r -t 30 display_number <"$fifo"; then
        echo "test: error: the virtual X server did not start:" >&2
        cat "$sandbox/xvfb-$1.log" >&2
        exit 1
    fi
}
start_display main
export DISPLAY=:$display_number
displays=()
for ((i = 0; i < jobs; ++i)); do
    start_display "$i"
    displays+=("{\"id\": \"$display_number\", \"slots\": 1}")
done
printf '{"version": {"major": 1, "minor": 0}, "local": [{"display": [%s]}]}\n' "$(IFS=,; echo "${displays[*]}")" \
    >"$sandbox/resources.json"

start=$(date +%s)
status=0
# The temporary folder is the run's own too. Whatever a suite leaves there (a folder that outlived its
# QTemporaryDir because a task still wrote into it, a file nothing removed) fails the run.
HOME=$sandbox/home TMPDIR=$sandbox/tmp "${test_env[@]}" ctest --test-dir "$build_dir" --output-on-failure \
    --no-tests=error --timeout "$timeout" -j"$jobs" --resource-spec-file "$sandbox/resources.json" "$@" || status=$?
echo "tests: $(( $(date +%s) - start )) s"
# The failing suites' whole output is long: their failed checks, a few lines each, are told again here
# and kept in the build folder, so that the end of a long log still names them.
summary=$build_dir/failed-checks.txt
rm -f "$summary"
if (( status != 0 )) && [[ -f "$build_dir/Testing/Temporary/LastTest.log" ]]; then
    awk '/^[0-9]+\/[0-9]+ Testing: / { suite = $3; left = 0; next }
         /: Failure$|^\[  FAILED  \] [A-Za-z]|ERROR: AddressSanitizer|runtime error: |Segmentation fault|Aborted|terminate called/ {
             print suite ": " $0; left = 5; next }
         left > 0 { print suite ":   " $0; --left }' \
        "$build_dir/Testing/Temporary/LastTest.log" | head -n 120 >"$summary"
    if [[ -s "$summary" ]]; then
        echo "test: failed checks:"
        cat "$summary"
    fi
fi
mapfile -t left < <(find "$sandbox/tmp" -mindepth 1 -maxdepth 2 | sort)
if [[ ${#left[@]} -gt 0 ]]; then
    status=1
    echo "test: error: the suites left ${#left[@]} entries in the temporary folder:" >&2
    printf '  %s\n' "${left[@]#"$sandbox/tmp/"}" | head -n 40 >&2
fi

# Sanitizer reports: AddressSanitizer's and LeakSanitizer's are files (printed here, each capped);
# UndefinedBehaviorSanitizer writes to the failed suite's output above, and ctest's log keeps it. Then
# one line per report, naming the process or suite and what was found.
if $sanitize; then
    mapfile -t found < <(find "$reports" -type f -name 'report.*' | sort)
    mapfile -t undefined < <(awk '/^[0-9]+\/[0-9]+ Testing: / { suite = $3 } /runtime error: / { print suite ": " $0 }' \
        "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null)
    for file in "${found[@]}"; do
        echo
        echo "==== sanitizer report from $(basename "$file" | sed 's/^report\.//; s/\.\([0-9]*\)$/ (process \1)/') ===="
        head -n 120 "$file"
        (( $(wc -l <"$file") <= 120 )) || echo "... (the whole report is in $file)"
    done
    if [[ ${#found[@]} -eq 0 && ${#undefined[@]} -eq 0 ]]; then
        echo "sanitizers: no report"
    else
        status=1
        echo
        echo "sanitizers: $(( ${#found[@]} + ${#undefined[@]} )) report(s):"
        for file in "${found[@]}"; do
            what=$(grep -m1 -E '^SUMMARY: ' "$file" || grep -m1 -E 'ERROR: ' "$file" || head -n1 "$file")
            echo "  $(basename "$file" | sed 's/^report\.//'): ${what#SUMMARY: } ($file)"
        done
        for line in "${undefined[@]}"; do
            echo "  $line"
        done
    fi
fi

# Fuzzing (full normal runs only): the libFuzzer targets are built in the sanitized tree and each runs
# briefly; a crash fails the run (see scripts/fuzz.sh).
if ! $sanitize && [[ $# -eq 0 ]]; then
    "$root/scripts/fuzz.sh" || status=1
fi
exit $status
