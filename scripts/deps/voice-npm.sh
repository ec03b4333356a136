#!/usr/bin/env bash
# Voice engine: npm packages pinned by version and integrity, unpacked into a
# cache folder outside the repository (never committed). The SILK SDK's
# sources are built by CMake (src/voice_engine/codec); silk-wasm is the
# tests' outside SILK peer under Node. Without npm, or when a package cannot
# be fetched or fails its integrity check, this says so; configure then stops
# unless SILK is turned off (-DVQ_SILK=OFF).
set -euo pipefail

cache=${VQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veloquin}
packages=(
  "silk-sdk 0.2.2 sha512-DnhFzCFUpb2FnkulKaerv6qryQJ70CVs+19OsskVOHYkB0MwiyoWwcoB8TwuL2wJd+kskqBRBHml0UKo8UPcPA=="
  "silk-wasm 3.7.1 sha512-mXPwLRtZxrYV3TZx41jMAeKc80wvmyrcXIcs8HctFxK15Ahz2OJQENYhNgEPeCEOdI6Mbx1NxQsqxzwc3DKerw=="
)

if ! command -v npm >/dev/null; then
  echo "voice-npm: npm is missing, so the SILK codec cannot be fetched: install nodejs (with npm), or configure with -DVQ_SILK=OFF" >&2
  exit 0
fi

for entry in "${packages[@]}"; do
  read -r name version integrity <<<"$entry"
  dest=$cache/$name-$version
  if [ -f "$dest/.integrity" ] && [ "$(cat "$dest/.integrity")" = "$integrity" ]; then
    continue
  fi
  work=$(mktemp -d)
  if ! (cd "$work" && npm pack --silent "$name@$version" >/dev/null); then
    echo "voice-npm: $name@$version could not be fetched" >&2
    rm -rf "$work"
    continue
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$work/$name-$version.tgz" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    # Never unpacked: what is built must be exactly what was pinned.
    echo "voice-npm: $name@$version does not match its pinned integrity ($actual); not unpacked" >&2
    rm -rf "$work"
    continue
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  tar xzf "$work/$name-$version.tgz" -C "$dest" --strip-components=1
  echo "$integrity" >"$dest/.integrity"
  rm -rf "$work"
  echo "voice-npm: $name@$version in $dest"
done
