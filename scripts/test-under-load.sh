#!/usr/bin/env bash
# Runs the built suite (build/, or BUILD_DIR) several times while every core is
# kept busy, as CI's machine may be: a busy loop per core at the same priority
# as the tests. The first argument is the number of runs (3 unless given);
# further arguments go to ctest (-L unit, -R program_). Prints each run's
# failures and ends with 1 when any run failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=3
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
[ -f "$build/CTestTestfile.cmake" ] || { echo "$0: no built suite in $build (bash scripts/build.sh)" >&2; exit 2; }

cores=$(nproc)
hogs=()
stop_hogs() { [ ${#hogs[@]} -eq 0 ] || kill "${hogs[@]}" 2>/dev/null || true; }
trap stop_hogs EXIT
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  hogs+=($!)
done

failed=0
for run in $(seq "$runs"); do
  start=$(date +%s)
  if ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$((cores + 2))" "$@" > "$build/under-load-$run.log" 2>&1; then
    echo "run $run of $runs: passed in $(( $(date +%s) - start )) s (load $(cut -d' ' -f1 /proc/loadavg))"
  else
    failed=1
    echo "run $run of $runs: failed in $(( $(date +%s) - start )) s (load $(cut -d' ' -f1 /proc/loadavg)); $build/under-load-$run.log has the output:"
    sed -n '/The following tests FAILED/,$p' "$build/under-load-$run.log"
  fi
done
exit "$failed"
