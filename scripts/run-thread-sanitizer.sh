#!/usr/bin/env bash
# Builds the desktop icon watcher's tests with ThreadSanitizer in build-tsan and
# runs them many times over: its worker thread shares its state with the
# window's thread, and any report fails the run.
# Usage: scripts/run-thread-sanitizer.sh [repeats]   (default 50)
# MIRVO_JOBS (default 2) is how many compile jobs run at a time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRVO_TSAN_BUILD:-$root/build-tsan}"
jobs="${MIRVO_JOBS:-2}"
repeats="${1:-50}"
program=test_runner_icon_watcher

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DMIRVO_BENCH=OFF -DMIRVO_TESTS=ON >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log"
    exit 1
}
cmake --build "$build" -j "$jobs" --target "$program"

log="$build/$program.tsan.log"
rc=0
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}" \
    "$build/tests/$program" --gtest_repeat="$repeats" --gtest_brief=1 >"$log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || grep -q 'WARNING: ThreadSanitizer' "$log"; then
    echo "run-thread-sanitizer: $program FAILED (exit $rc); see $log"
    grep -m 5 -A 30 'WARNING: ThreadSanitizer\|\[  FAILED  \]' "$log" || tail -n 40 "$log"
    exit 1
fi
echo "run-thread-sanitizer: $program passed $repeats times over, no report"
