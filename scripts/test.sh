#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: first the
# fuzz targets for a bounded time (clang build in build-fuzz/), then the suite.
# Extra arguments go to the suite's ctest (for example: -L unit, -R operator).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
fuzz_build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

"$root/scripts/build.sh" || exit 1

fuzz_rc=0
if [ "${VQ_SKIP_FUZZ:-0}" != 1 ] && grep -rqs vq_add_fuzz "$root/tests" --include=CMakeLists.txt; then
  if [ ! -f "$fuzz_build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVQ_FUZZ=ON -DVQ_BUILD_BENCH=OFF >/dev/null || exit 1
  fi
  cmake --build "$fuzz_build" -j "$jobs" --target vq_fuzz_all || exit 1
  (cd "$fuzz_build" && ctest --output-on-failure -L fuzz -j "$jobs") || fuzz_rc=1
fi

cd "$build"
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
suite_rc=$?
[ $fuzz_rc -eq 0 ] && [ $suite_rc -eq 0 ]
