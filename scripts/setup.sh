#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/setup.sh run    install what is missing, build, start the app
#   scripts/setup.sh test   install what is missing, build, run every test
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-run}
build=${MIRVO_BUILD_DIR:-$here/build}
jobs=${MIRVO_JOBS:-$(nproc)}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

install_missing() {
  local wanted missing=()
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/scripts/debian-packages.txt")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure_and_build() {
  # CI builds with warnings as errors; elsewhere a new build does not, and an
  # existing build keeps its own choice (switching it would rebuild everything).
  local ci_options=()
  if [ "${CI:-}" = "true" ]; then
    # CI never runs the benchmarks: it only keeps them building, unoptimised,
    # and builds them beside the end-to-end checks (run_tests). It runs the
    # checks and takes no figures: -O1 compiles a third cheaper.
    ci_options=(-DMIRVO_WERROR=ON -DMIRVO_BENCH_UNOPTIMIZED=ON -DMIRVO_BENCH_APART=ON -DMIRVO_CHECK_BUILD=ON)
  elif [ ! -f "$build/CMakeCache.txt" ]; then
    ci_options=(-DMIRVO_WERROR=OFF)
  fi
  # A fresh clone in another folder still hits the cache.
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ci_options[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
}

run_app() {
  local exe="$build/bin/new_mirvo_calendar"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$@"
  fi
  exec "$exe" "$@"
}

# The long form of the range query's differential test (ctest runs a few short
# sequences): more and longer random sequences, its two sources side by side.
run_range_differential() {
  local exe="$build/tests/test_lib_shared_services"
  [ -x "$exe" ] || { echo "range differential: $exe is not built; skipped."; return 0; }
  echo "range differential: ${MIRVO_RANGE_DIFFERENTIAL_SEEDS:-30} seeds per source"
  local shards=$((jobs < 2 ? 1 : 2)) pids=() status=0 i
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
      MIRVO_RANGE_DIFFERENTIAL_SEEDS="${MIRVO_RANGE_DIFFERENTIAL_SEEDS:-30}" \
      MIRVO_RANGE_DIFFERENTIAL_STEPS="${MIRVO_RANGE_DIFFERENTIAL_STEPS:-300}" \
      "$exe" --gtest_filter='RangeDifferentialTest.*' --gtest_brief=1 >"$build/range-differential-$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$build/range-differential-$i.log"
  done
  return "$status"
}

run_tests() {
  export QT_QPA_PLATFORM=offscreen
  local status=0 side_status=0 side_log="$build/side-checks.log" side_pid
  cd "$build"
  ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e || status=1
  # The end-to-end checks run one at a time and mostly wait on the program
  # they drive: the benchmarks' build (a no-op unless they were left out of
  # the build above), the fuzzing pass (clang only) and the long differential
  # run beside them, niced, so the program keeps its share of the machine.
  (
    renice -n 19 "$BASHPID" >/dev/null
    rc=0
    if ! cmake --build "$build" -j "$jobs" --target benchmarks >"$build/benchmarks-build.log" 2>&1; then
      grep -q "unknown target 'benchmarks'" "$build/benchmarks-build.log" || {
        cat "$build/benchmarks-build.log"; echo "benchmarks: the build FAILED"; rc=1; }
    fi
    MIRVO_JOBS="$jobs" "$here/scripts/run-fuzzers.sh" "${MIRVO_FUZZ_SECONDS:-15}" || rc=1
    run_range_differential || rc=1
    exit "$rc"
  ) >"$side_log" 2>&1 &
  side_pid=$!
  ctest --output-on-failure --timeout 600 -L e2e || status=1
  wait "$side_pid" || side_status=1
  cat "$side_log"
  [ "$side_status" -eq 0 ] || { echo "setup: the fuzzing pass or the range differential FAILED (above)"; status=1; }
  [ "$status" -eq 0 ] && echo "setup: every test passed" || echo "setup: some tests FAILED"
  return "$status"
}

install_missing
configure_and_build
case "$mode" in
  run) shift || true; run_app "$@" ;;
  test) run_tests ;;
  *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;;
esac
