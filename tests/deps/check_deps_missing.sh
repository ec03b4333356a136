#!/usr/bin/env bash
# usage: check_deps_missing.sh SOURCE_DIR BUILD_DIR PACKAGE
# Runs the dependency check with PACKAGE taken out of the lists and expects it
# to fail, naming PACKAGE and a file that needs it.
set -uo pipefail
source_dir=$1 build_dir=$2 package=$3
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
cp "$source_dir"/scripts/deps/*.list "$lists"/
grep -q "^$package\b" "$lists"/*.list || { echo "no list names $package"; exit 1; }
sed -i "/^$package\b/d" "$lists"/*.list
out=$("$source_dir/scripts/check-deps.sh" --lists "$lists" "$build_dir" 2>&1)
rc=$?
echo "$out"
if [ $rc -ne 1 ]; then
  echo "expected the check to fail with exit 1, got $rc"
  exit 1
fi
if ! grep -A1 "missing package $package," <<<"$out" | grep -q "^  /"; then
  echo "expected the check to name $package and a file that needs it"
  exit 1
fi
echo "the check names the missing $package"
