#!/usr/bin/env bash
# Makes the suite's Debian package: installs what is missing, configures a
# release build for the prefix /usr in build-release/ (override with
# BUILD_DIR), builds it, stages its install with DESTDIR, adds the package's
# control files (packaging/debian/), builds veloquin_<version>_<arch>.deb in
# the checkout (override with OUT_DIR) and checks it with lintian.
#   bash scripts/package.sh [--update-key KEY.pem]
#   sudo apt install ./veloquin_<version>_<arch>.deb
# --update-key installs the PEM Ed25519 public key that signs update packages
# where the program reads it (without it, no update is installed).
# --stage BUILD DEST lays out an existing build tree in DEST as the package
# holds it, with its maintainer scripts but without building anything or
# computing the dependencies (the install test checks that tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
umask 022

# The lintian warnings that stay, each with its reason; any other warning or
# error fails the package.
explained_warnings=(
  # The programs have no manual pages: the desktop application and its tools
  # are started from the desktop, the daemon by systemd.
  no-manual-page
  # The connection daemon's client library ships with the suite it serves,
  # not in a libvq-conn-lib1 package of its own.
  package-name-doesnt-match-sonames
)

# The staged tree of the package: the install of the build under /usr, its
# documents and its maintainer scripts.
stage() {
  local build=$1 dest=$2 more=("${@:3}")
  # The install writes its list of files and the files it fills in at install
  # time into the build tree; a `sudo cmake --install` leaves them root's.
  local theirs
  theirs=$(find "$build/install_manifest.txt" "$build"/src/*/install -maxdepth 1 \! -writable 2>/dev/null || true)
  if [ -n "$theirs" ]; then
    echo "package: the install cannot write these files of $build (left by a sudo cmake --install?):" >&2
    echo "$theirs" >&2
    echo "package: remove them (sudo rm -r ...) and run it again" >&2
    return 1
  fi
  rm -rf "$dest"
  DESTDIR=$dest cmake --install "$build" --prefix /usr "${more[@]}" >/dev/null
  if [ -d "$dest/usr/local" ]; then
    echo "package: the install put files under /usr/local:" >&2
    find "$dest/usr/local" >&2
    return 1
  fi
  local doc=$dest/usr/share/doc/veloquin
  install -D -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
  changelog "$build" | gzip -9n >"$doc/changelog.gz"
  chmod 0644 "$doc/changelog.gz"
  install -d -m 0755 "$dest/DEBIAN"
  local script
  for script in postinst prerm postrm; do
    sed -e "/^#FUNCTIONS#\$/{r $root/packaging/debian/maintscript-helpers" -e 'd}' \
      "$root/packaging/debian/$script" >"$dest/DEBIAN/$script"
    chmod 0755 "$dest/DEBIAN/$script"
  done
  # The client library is public: ldconfig learns it, and packages built
  # against it depend on this one.
  echo "activate-noawait ldconfig" >"$dest/DEBIAN/triggers"
  echo "libvq_conn_lib 1 veloquin (>= $(version "$build"))" >"$dest/DEBIAN/shlibs"
  chmod 0644 "$dest/DEBIAN/triggers" "$dest/DEBIAN/shlibs"
}

version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"
}

maintainer="Veloquin developers <veloquin@veloquin.invalid>"

# A native package's changelog: one entry for the version built, dated by the
# last commit (the date of the sources, the same on every rebuild).
changelog() {
  local date
  date=$(git -C "$root" log -1 --format=%cD 2>/dev/null || date -R)
  printf 'veloquin (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$(version "$1")" "$(version "$1")" "$maintainer" "$date"
}

# DEBIAN/control and DEBIAN/md5sums of a staged tree.
control() {
  local build=$1 dest=$2 arch depends size work
  arch=$(dpkg --print-architecture)
  work=$(mktemp -d)
  # dpkg-shlibdeps reads debian/control and the package's own shlibs; the
  # client library inside the package is no dependency of its own.
  mkdir "$work/debian"
  : >"$work/debian/control"
  cp "$dest/DEBIAN/shlibs" "$work/debian/shlibs.local"
  local elves=()
  mapfile -t elves < <(find "$dest/usr" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c \
    'head -c 4 "$1" | grep -q ELF' _ {} \; -print | sort)
  depends=$(cd "$work" && dpkg-shlibdeps -O -xveloquin -l"$(dirname "$(find "$dest/usr" -name 'libvq_conn_lib.so.1' | head -1)")" \
    "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
  rm -rf "$work"
  size=$(du -sk --exclude=DEBIAN "$dest" | cut -f1)
  cat >"$dest/DEBIAN/control" <<CONTROL
Package: veloquin
Version: $(version "$build")
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends, pkexec, systemd
Section: utils
Priority: optional
Description: desktop companion for Android phones
 Veloquin joins a Linux desktop with the maker's Android phones and tablets
 over USB or Wi-Fi: it mirrors the phone's screen in a window and drives it
 with mouse and keys, or lends the desktop's keyboard and mouse to the phone.
 It brings the phone's notifications, messages and calls to the desktop,
 moves files both ways, shares the clipboard and browses the phone's storage.
 .
 The package holds the desktop application, the USB connection daemon with
 its systemd user unit, the udev rule that gives the logged-in user the
 phone, the daemon's client library and the suite's tools.
CONTROL
  chmod 0644 "$dest/DEBIAN/control"
  (cd "$dest" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$dest/DEBIAN/md5sums"
  chmod 0644 "$dest/DEBIAN/md5sums"
}

if [ "${1:-}" = --stage ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --stage BUILD_DIR DEST" >&2; exit 2; }
  stage "$2" "$3"
  exit 0
fi

key=""
while [ $# -gt 0 ]; do
  case "$1" in
    --update-key) key=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--update-key KEY.pem] | --stage BUILD_DIR DEST" >&2; exit 2 ;;
  esac
done

build=${BUILD_DIR:-$root/build-release}
out=${OUT_DIR:-$root}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
"$root/scripts/install-deps.sh"
# Debian's hardening flags (without -g: the package is stripped anyway).
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF -DVQ_LIVE_UPDATE_PUBLIC_KEY="$key" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

dest=$build/package
stage "$build" "$dest" --strip
if [ -n "$key" ] && ! cmp -s "$key" "$dest/usr/share/veloquin/live-update-key.pem"; then
  echo "package: the update key is not where the program reads it" >&2
  exit 1
fi
control "$build" "$dest"
deb=$out/veloquin_$(version "$build")_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$dest" "$deb" >/dev/null
echo "package: $deb"
suppress=$(IFS=,; echo "${explained_warnings[*]}")
lintian --fail-on error,warning --suppress-tags "$suppress" "$deb"
echo "package: lintian found no errors (warnings explained in $0: $suppress)"
