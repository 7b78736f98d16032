#!/usr/bin/env bash
# Builds the core's and the UI toolkit's test programs with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs them. Any report fails the
# run: UBSan does not recover, ASan stops at its first error, leaks included.
# Usage: scripts/run-sanitizers.sh [program ...]
#   default programs: the utils, models, services and toolkit tests.
# MIRVO_JOBS (default 2) is how many compile jobs and test programs run at a time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRVO_ASAN_BUILD:-$root/build-asan}"
jobs="${MIRVO_JOBS:-2}"
programs=("$@")
[ "${#programs[@]}" -gt 0 ] || programs=(test_lib_shared_utils test_lib_shared_models test_lib_shared_services test_lib_shared_app)

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 with line tables: readable stacks at a fraction of a debug build's cost.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DMIRVO_BENCH=OFF -DMIRVO_TESTS=ON >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log"
    exit 1
}
start=$(date +%s)
cmake --build "$build" -j "$jobs" --target "${programs[@]}"
built=$(date +%s)
echo "run-sanitizers: built in $((built - start)) s"

export QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Qt's and the system libraries' own leaks are not ours.
if [ -f "$root/scripts/lsan-suppressions.txt" ]; then
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}"
fi

run_one() {
    local program=$1 log="$build/$1.sanitizers.log" rc=0 t0 t1
    echo failed >"$build/$program.sanitizers.status"
    t0=$(date +%s)
    (cd "$build/tests" && "./$program" --gtest_brief=1) >"$log" 2>&1 || rc=$?
    t1=$(date +%s)
    local count
    count=$(grep -Eo '\[==========\] [0-9]+ tests? from' "$log" | tail -1 | grep -Eo '[0-9]+' | head -1 || true)
    if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
        echo "run-sanitizers: $program FAILED (exit $rc, ${count:-?} tests, $((t1 - t0)) s); see $log"
        grep -E -m 20 -A 12 'ERROR: (Address|Leak)Sanitizer|runtime error:|\[  FAILED  \]' "$log" || tail -n 40 "$log"
        return 1
    fi
    echo "run-sanitizers: $program: ${count:-?} tests, $((t1 - t0)) s, no report"
    echo clean >"$build/$program.sanitizers.status"
}

for program in "${programs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_one "$program" &
done
wait
status=0
for program in "${programs[@]}"; do
    [ "$(cat "$build/$program.sanitizers.status" 2>/dev/null)" = clean ] || status=1
done
echo "run-sanitizers: tests ran in $(($(date +%s) - built)) s; $([ "$status" -eq 0 ] && echo clean || echo 'reports found')"
exit "$status"
