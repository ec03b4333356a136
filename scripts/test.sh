#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: first the
# fuzz targets for a bounded time (clang build in build-fuzz/), then the suite.
# Extra arguments go to the suite's ctest (for example: -L unit, -R operator).
# Each phase ends with a "ci-phase" line of its wall and processor time
# (docs/ci-budget.md reads them).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
fuzz_build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# phase NAME command...: runs the command and reports its times.
phase() {
  local name=$1 rc
  shift
  local TIMEFORMAT="ci-phase $name: %R s wall, %U s user, %S s sys"
  time { "$@"; rc=$?; }
  return $rc
}

phase install "$root/scripts/install-deps.sh" || exit 1
phase configure "$root/scripts/build.sh" --configure-only --no-install || exit 1
phase build cmake --build "$build" -j "$jobs" || exit 1
phase check-deps "$root/scripts/check-deps.sh" "$build" || exit 1

fuzz_rc=0
if [ "${VQ_SKIP_FUZZ:-0}" != 1 ] && grep -rqs vq_add_fuzz "$root/tests" --include=CMakeLists.txt; then
  # -O1 with line tables, the usual fuzzing build: sanitizer reports keep
  # their file and line, and the build takes far less than at -O2.
  # Each target fuzzes for two seconds per core, from 3 to 10: the run takes
  # about the same wall time on a small machine as on a large one.
  fuzz_seconds=$((jobs * 2))
  [ "$fuzz_seconds" -lt 3 ] && fuzz_seconds=3
  [ "$fuzz_seconds" -gt 10 ] && fuzz_seconds=10
  fuzz_configure() {
    [ -f "$fuzz_build/build.ninja" ] && return 0
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
      -DVQ_FUZZ=ON -DVQ_FUZZ_SECONDS="$fuzz_seconds" -DVQ_BUILD_BENCH=OFF >/dev/null
  }
  phase fuzz-configure fuzz_configure || exit 1
  phase fuzz-build cmake --build "$fuzz_build" -j "$jobs" --target vq_fuzz_all || exit 1
  phase check-deps "$root/scripts/check-deps.sh" "$fuzz_build" || exit 1
  phase fuzz-run ctest --test-dir "$fuzz_build" --output-on-failure -L fuzz -j "$jobs" || fuzz_rc=1
fi

# Two tests more than cores: most of the suite's time is tests waiting on
# sockets, timers and the programs they start, not computing.
phase suite ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$((jobs + 2))" "$@"
suite_rc=$?
[ $fuzz_rc -eq 0 ] && [ $suite_rc -eq 0 ]
