#!/usr/bin/env bash
# Sets up and runs one deliverable in the foreground: installs the Debian
# packages that are missing, builds the deliverable into build/ (override with
# BUILD_DIR) and starts it. Further arguments go to the program.
#   bash scripts/run.sh daemon      the USB connection daemon vq_conn_service
#   bash scripts/run.sh veloquin    the desktop application (needs an X11 or XWayland display)
#   bash scripts/run.sh phonesim    the simulated phone, serving on 127.0.0.1
#   bash scripts/run.sh crashreporter | supporttool | uninstaller   the suite's tools
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

case "${1:-}" in
  daemon) target=vq_conn_service; program=src/conn_daemon/vq_conn_service ;;
  veloquin) target=veloquin; program=src/app/veloquin ;;
  phonesim) target=phonesim; program=tests/phonesim/phonesim ;;
  crashreporter) target=veloquin-crash-reporter; program=src/CrashReporter/veloquin-crash-reporter ;;
  supporttool) target=veloquin-support-tool; program=src/SupportTool/veloquin-support-tool ;;
  uninstaller) target=veloquin-uninstall; program=src/Uninstaller/veloquin-uninstall ;;
  *) echo "usage: $0 daemon|veloquin|phonesim|crashreporter|supporttool|uninstaller [arguments]" >&2; exit 2 ;;
esac
shift

if [ "$target" != vq_conn_service ] && [ "$target" != phonesim ] && [ -z "${DISPLAY:-}" ]; then
  echo "$0: $target needs an X11 display (XWayland on a Wayland desktop): DISPLAY is not set" >&2
  exit 2
fi

BUILD_DIR=$build "$root/scripts/build.sh" --target "$target"
exec "$build/$program" "$@"
