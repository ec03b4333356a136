#!/usr/bin/env bash
# Builds the suite with sanitizers in its own tree and runs it (not part of CI:
# it takes several times as long as the normal run).
#   scripts/sanitize.sh [asan|tsan] [ctest arguments...]
# asan: AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in
# build-asan/; tsan: ThreadSanitizer in build-tsan/ (override with BUILD_DIR).
# Both are clang builds at -O1 with line tables, as the fuzz build. Extra
# arguments go to ctest (for example: -R kms_loopback_tests). JOBS=n limits the
# parallel jobs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-asan}
[ $# -gt 0 ] && shift
case "$mode" in
  asan) sanitizers="address;undefined" ;;
  tsan) sanitizers="thread" ;;
  *) echo "usage: $0 [asan|tsan] [ctest arguments...]" >&2; exit 2 ;;
esac
build=${BUILD_DIR:-$root/build-$mode}
jobs=${JOBS:-$(nproc)}
supp=$root/scripts/sanitize
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DVQ_SANITIZE="$sanitizers" -DVQ_BUILD_BENCH=OFF || exit 1
fi
TIMEFORMAT="sanitize $mode build: %R s wall"
time cmake --build "$build" -j "$jobs" || exit 1

# Each report stops its test with a stack; leaks are checked at exit, apart from
# the ones the suppressions file names.
# Options already in the environment come last and win: a leak whose stack
# stops in Qt or OpenSSL (built without frame pointers) shows whole with
# ASAN_OPTIONS=fast_unwind_on_malloc=0, which makes the suite several times slower.
# Libraries once loaded stay mapped (scripts/sanitize/keep_modules.c says why).
cc -shared -fPIC -O2 -o "$build/keep_modules.so" "$supp/keep_modules.c" || exit 1
export LD_PRELOAD="$build/keep_modules.so${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# A race does not stop the test, so that one run lists them all; the test
# still fails at exit. The voice engine's tests fork a peer from a process
# whose trace writer thread already runs, and the peer starts the engine's
# threads: ThreadSanitizer would end such a child at once.
export TSAN_OPTIONS="halt_on_error=0:die_after_fork=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# The program's scenarios that end a phone's roads at spread moments run many
# of them here, where a race or a use after free at the quit shows.
export VQ_QUIT_MOMENTS=${VQ_QUIT_MOMENTS:-12}
# The random user and phone act longer here: ten minutes on each road, half
# of it with the fixed seed and half with a fresh one.
export VQ_MONKEY_SECONDS=${VQ_MONKEY_SECONDS:-600}
TIMEFORMAT="sanitize $mode suite: %R s wall"
# The fuzz targets are left out unless the arguments name the labels to leave
# out themselves (ctest takes only the first -LE).
exclude=(-LE fuzz)
for arg in "$@"; do [ "$arg" = -LE ] && exclude=(); done
time ctest --test-dir "$build" --output-on-failure -j "$jobs" "${exclude[@]}" "$@"
