#!/usr/bin/env bash
# What CI's run costs, step by step, on a fresh clone without ccache: the cold
# build (CPU time of every compile and link recorded), then with MEASURE_TESTS=1
# the fuzz pass, the long range differential, ctest -LE e2e and the e2e test.
#   scripts/measure-build.sh OUT_DIR [REV]     (REV: default HEAD)
# MEASURE_CPUS (default 0-5) and MEASURE_JOBS (default 4) say where it runs;
# MEASURE_REUSE=1 keeps the clone and build of an earlier run in OUT_DIR.
# On a shared machine compare summed CPU time, not the wall clock: the replay
# on two workers (build-cost.py) gives the two-core estimate.
set -euo pipefail

out=${1:?usage: scripts/measure-build.sh OUT_DIR [REV]}
rev=${2:-HEAD}
cpus=${MEASURE_CPUS:-0-5}
jobs=${MEASURE_JOBS:-4}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cost="/usr/bin/python3 $here/scripts/build-cost.py"

mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$out/src
reuse=${MEASURE_REUSE:-0}
if [ "$reuse" != 1 ]; then
  rm -rf "$src" "$out"/*.log
  git clone -q "$here" "$src"
  git -C "$src" checkout -q "$(git -C "$here" rev-parse "$rev")"
fi

# Each compile and link appends "user sys rss_kb output" to $MEASURE_CPU_LOG.
cat >"$out/timed" <<'EOF'
#!/usr/bin/env bash
o=; p=
for a in "$@"; do [ "$p" = -o ] && o=$a; p=$a; done
exec /usr/bin/time -q -a -o "$MEASURE_CPU_LOG" -f "%U %S %M $o" "$@"
EOF
chmod +x "$out/timed"
timed() { # label, command...
  local label=$1; shift
  /usr/bin/time -o "$out/$label.time" -f "$label: wall %e s, user %U s, sys %S s" taskset -c "$cpus" "$@"
}

export CI=true CCACHE_DISABLE=1 QT_QPA_PLATFORM=offscreen MEASURE_CPU_LOG=$out/cpu.log
if [ "$reuse" != 1 ]; then
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVO_WERROR=ON -DMIRVO_BENCH_UNOPTIMIZED=ON -DMIRVO_BENCH_APART=ON -DMIRVO_CHECK_BUILD=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$out/timed" -DCMAKE_CXX_LINKER_LAUNCHER="$out/timed" >"$out/configure.log"
  timed build ninja -C "$src/build" -j "$jobs" >"$out/build.log"
  # CI builds the benchmarks beside the end-to-end checks.
  timed benchmarks ninja -C "$src/build" -j "$jobs" benchmarks >"$out/benchmarks.log"
fi
cat "$out/build.time" "$out/benchmarks.time"
$cost "$src/build" --cpu-log "$out/cpu.log" --jobs 2 --jobs "$jobs" | tee "$out/cost.txt"

[ "${MEASURE_TESTS:-0}" = 1 ] || exit 0

# The fuzz pass as scripts/setup.sh runs it (its clang build is cold too).
rm -rf "$src/build-fuzz" "$out/fuzz-cpu.log"
MEASURE_CPU_LOG=$out/fuzz-cpu.log CMAKE_CXX_COMPILER_LAUNCHER=$out/timed MIRVO_JOBS=$jobs \
  timed fuzz "$src/scripts/run-fuzzers.sh" "${MIRVO_FUZZ_SECONDS:-15}" >"$out/fuzz.log" 2>&1 || echo "fuzz pass failed"
cat "$out/fuzz.time"
$cost "$src/build-fuzz" --cpu-log "$out/fuzz-cpu.log" --jobs 2 --top 5 | tee "$out/fuzz-cost.txt"

MIRVO_RANGE_DIFFERENTIAL_SEEDS=30 MIRVO_RANGE_DIFFERENTIAL_STEPS=300 \
  timed differential "$src/build/tests/test_lib_shared_services" --gtest_filter='RangeDifferentialTest.*' \
  --gtest_brief=1 >"$out/differential.log" 2>&1 || echo "range differential failed"
cat "$out/differential.time"

(cd "$src/build" && timed ctest ctest -j "$jobs" -LE e2e --timeout 600 --output-junit "$out/ctest.xml" \
  >"$out/ctest.log") || true
tail -n 3 "$out/ctest.log"
cat "$out/ctest.time"
$cost --junit "$out/ctest.xml" --jobs 2 --jobs "$jobs" | tee "$out/ctest-cost.txt"

(cd "$src/build" && timed e2e ctest -L e2e --output-on-failure >"$out/e2e.log") || true
tail -n 3 "$out/e2e.log"
cat "$out/e2e.time"
