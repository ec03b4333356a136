#!/usr/bin/env bash
# Installs the Debian packages that building and testing Veloquin needs.
# The lists live in scripts/deps/*.list, one package per line; an area adds
# its own list. Runs apt-get only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t wanted < <(cat "$here"/deps/*.list | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done

# apt_get ARGS...: apt-get, waiting for the package manager's lock while
# another one (an unattended upgrade, a second install) holds it. apt-get
# update takes no lock time-out of its own, so both wait here.
lock_wait=${VQ_APT_LOCK_WAIT:-900}
apt_get() {
  local log waited=0 rc
  log=$(mktemp)
  while :; do
    rc=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>&1 | tee "$log" || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$log"; then
      rm -f "$log"
      return "$rc"
    fi
    if [ "$waited" -ge "$lock_wait" ]; then
      echo "install-deps: another package manager still holds the lock after ${lock_wait} s; giving up" >&2
      rm -f "$log"
      return "$rc"
    fi
    if [ "$waited" -eq 0 ]; then
      echo "install-deps: another package manager holds the lock; waiting for it (up to ${lock_wait} s)"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
else
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# An area's fetch step for what is not a Debian package (pinned, verified,
# cached outside the repository): scripts/deps/<area>.sh.
for step in "$here"/deps/*.sh; do
  if [ -e "$step" ]; then bash "$step"; fi
done
