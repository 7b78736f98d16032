#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one for a
# while. Usage: scripts/run-fuzzers.sh [seconds per target, default 30]
# (or FUZZ_SECONDS=N). Exits non-zero when a target crashes or fails to build.
set -euo pipefail

seconds="${1:-${FUZZ_SECONDS:-30}}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
    echo "run-fuzzers: clang is not installed; no fuzzer was run."
    exit 0
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRVO_PCH=OFF -DMIRVO_BENCH=OFF -DMIRVO_TESTS=ON >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log"
    exit 1
}

# Lines of "target max_len".
declare -A max_len=()
targets=()
while read -r target length; do
    [ -n "$target" ] || continue
    targets+=("$target")
    max_len[$target]=${length:-4096}
done < <(cat "$build/fuzz-targets.txt" 2>/dev/null || true)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "run-fuzzers: no fuzz targets."
    exit 0
fi
cmake --build "$build" -j "${MIRVO_JOBS:-$(nproc)}" --target "${targets[@]}"

# The targets run side by side, MIRVO_JOBS at a time (each is one process on
# one core), and report in their listed order.
jobs="${MIRVO_JOBS:-$(nproc)}"
run_one() {
    local target=$1 name="${1%_fuzz}" work artifacts rc=0
    work="$(mktemp -d)"
    artifacts="$build/artifacts/$target"
    mkdir -p "$artifacts"
    [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/"
    "$build/bin/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" 2>"$build/$target.log" || rc=$?
    rm -rf "$work"
    return "$rc"
}

status=0
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "run-fuzzers: $target for ${seconds}s"
    run_one "$target" &
    pids+=($!)
done
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if ! wait "${pids[$i]}"; then
        echo "run-fuzzers: $target FAILED; last lines of $build/$target.log:"
        tail -n 40 "$build/$target.log"
        status=1
    else
        echo "run-fuzzers: $target"
        grep -E "^stat::number_of_executed_units|^Done" "$build/$target.log" || true
    fi
done
exit "$status"
