#!/usr/bin/env bash
# Measures what CI takes: a fresh clone of the committed HEAD with a fresh
# HOME (so nothing cached: no compiler cache, no fetched sources), and
# `.ci/run` on the given processor cores (all when none are given).
#   bash scripts/ci-budget.sh            every core
#   bash scripts/ci-budget.sh 0,1        two cores, as the smallest CI machine
# Prints each phase's wall and processor time (the "ci-phase" lines of
# scripts/test.sh) and the whole run's; the clone and its log stay in the
# folder it names, for a second look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vq-ci-budget.XXXXXX")
git clone -q "$root" "$work/veloquin"
runner=()
if [ -n "$cores" ]; then
  runner=(taskset -c "$cores")
fi
echo "ci-budget: $(git -C "$work/veloquin" log -1 --format='%h %s') in $work, on $("${runner[@]}" nproc) cores"
start=$(date +%s)
rc=0
mkdir "$work/home"
(cd "$work/veloquin" && env -u XDG_CACHE_HOME -u VQ_CACHE_DIR HOME="$work/home" CCACHE_DISABLE=1 CI=true \
  "${runner[@]}" bash .ci/run) >"$work/ci.log" 2>&1 || rc=$?
end=$(date +%s)
grep '^ci-phase' "$work/ci.log" || true
grep -E '^[0-9]+% tests passed|tests failed out of' "$work/ci.log" || true
echo "ci-budget: .ci/run took $((end - start)) s and exited $rc; its log is $work/ci.log"
exit "$rc"
