#!/usr/bin/env bash
# Sets up and runs one deliverable in the foreground: installs the Debian
# packages that are missing, builds the deliverable into build/ (override with
# BUILD_DIR) and starts it. Further arguments go to the program.
#   bash scripts/run.sh daemon      the USB connection daemon vq_conn_service
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

case "${1:-}" in
  daemon) target=vq_conn_service; program=src/conn_daemon/vq_conn_service ;;
  *) echo "usage: $0 daemon [arguments]" >&2; exit 2 ;;
esac
shift

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
fi
cmake --build "$build" -j "$(nproc)" --target "$target"
exec "$build/$program" "$@"
