#!/usr/bin/env bash
# Assembles the installer's test resources folder (never shipped):
#
#   assemble-resources.sh <resource folder>
#
# <resource folder>/bundled then holds what an installer build carries beside
# it: bin/velmorrane-gateway (the test gateway), bin/caddy (runs Debian's
# Caddy), web/ (the home server's web files), edge/ and explorer/ (a tiny
# Velmorrane.app whose program only records that it was started, and its
# stage-manifest.json). Pass <resource folder> to the installer as its
# resource folder (velmorrane-core-cli --resources).
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/resources" && pwd)"
dest="${1:?usage: assemble-resources.sh <resource folder>}"
bundled="$dest/bundled"
staging="$dest/.bundled.new"

rm -rf "$staging"
mkdir -p "$staging/bin" "$staging/edge" "$staging/explorer"
cp -p "$src/velmorrane-gateway" "$src/caddy" "$staging/bin/"
cp -pR "$src/web" "$staging/web"
cp -pR "$src/explorer/Velmorrane.app" "$staging/explorer/"
cp -p "$src/explorer/stage-manifest.json" "$staging/explorer/"
chmod -R a+rX "$staging"
rm -rf "$bundled"
mv "$staging" "$bundled"
chmod a+rx "$dest"
