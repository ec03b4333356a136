#!/usr/bin/env bash
# Sets up and runs one deliverable in the foreground: installs the Debian
# packages that are missing, builds the deliverable into build/ (override with
# BUILD_DIR) and starts it. Further arguments go to the program.
#   bash scripts/run.sh daemon      the USB connection daemon vq_conn_service
#   bash scripts/run.sh veloquin    the desktop application (needs an X11 or XWayland display)
#   bash scripts/run.sh phonesim    the simulated phone, serving on 127.0.0.1
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

case "${1:-}" in
  daemon) target=vq_conn_service; program=src/conn_daemon/vq_conn_service ;;
  veloquin) target=veloquin; program=src/app/veloquin ;;
  phonesim) target=phonesim; program=tests/phonesim/phonesim ;;
  *) echo "usage: $0 daemon|veloquin|phonesim [arguments]" >&2; exit 2 ;;
esac
shift

if [ "$target" = veloquin ] && [ -z "${DISPLAY:-}" ]; then
  echo "$0: veloquin needs an X11 display (XWayland on a Wayland desktop): DISPLAY is not set" >&2
  exit 2
fi

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
fi
cmake --build "$build" -j "$(nproc)" --target "$target"
exec "$build/$program" "$@"
