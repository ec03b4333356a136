#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into build/
# (override with BUILD_DIR). --configure-only stops after configuring;
# --target NAME builds only that target; --no-install leaves out the package
# check (its caller ran it); further arguments go to CMake's first configure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
configure_only=0
install=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --configure-only) configure_only=1; shift ;;
    --target) targets=(--target "$2"); shift 2 ;;
    --no-install) install=0; shift ;;
    *) break ;;
  esac
done
# Paths under the checkout are hashed relative to it, so a fresh checkout in
# another folder reuses what an earlier one compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
[ "$install" = 0 ] || "$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
fi
[ "$configure_only" = 1 ] || cmake --build "$build" -j "$(nproc)" "${targets[@]}"
