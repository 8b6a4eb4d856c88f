#!/usr/bin/env bash
# Stages what the installer carries beside it into its resources folder's
# bundled/ tree: bin/velmorrane-gateway, bin/caddy, web/ (the home server's web
# files), edge/ and explorer/ (the desktop app, through stage-explorer).
#
#   scripts/stage-bundled-resources.sh --gateway PATH --web DIR [--caddy PATH] [--edge DIR] [--dest DIR]
#   (also: cd apps/installer-gui && npm run stage-bundled-resources -- --gateway PATH --web DIR)
#
# The gateway and the web files are built by their own projects; give their
# paths here or in VELMORRANE_GATEWAY_BIN and VELMORRANE_WEB_DIR. Caddy defaults
# to the one on PATH. --dest is the resources folder (default
# apps/installer-gui/resources; stage-explorer is told it in
# VELMORRANE_INSTALLER_RESOURCES). The new tree replaces the old one by
# renames, so a half-staged tree is never picked up.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gateway="${VELMORRANE_GATEWAY_BIN:-}"
web="${VELMORRANE_WEB_DIR:-}"
caddy="${VELMORRANE_CADDY_BIN:-}"
edge=""
dest="$here/apps/installer-gui/resources"

fail() {
  echo "stage-bundled-resources: $*" >&2
  exit 2
}

while (($#)); do
  case "$1" in
    --gateway) gateway="${2:?--gateway needs a path}"; shift 2 ;;
    --web) web="${2:?--web needs a folder}"; shift 2 ;;
    --caddy) caddy="${2:?--caddy needs a path}"; shift 2 ;;
    --edge) edge="${2:?--edge needs a folder}"; shift 2 ;;
    --dest) dest="${2:?--dest needs a folder}"; shift 2 ;;
    *) fail "unknown argument: $1" ;;
  esac
done

[ -n "$gateway" ] || fail "no gateway program given. Pass --gateway /path/to/velmorrane-gateway (or set VELMORRANE_GATEWAY_BIN); it is built by the gateway's own project."
[ -f "$gateway" ] && [ -x "$gateway" ] || fail "the gateway program $gateway is not an executable file."
[ -n "$web" ] || fail "no web files given. Pass --web /path/to/the/home/server/web/files (or set VELMORRANE_WEB_DIR); the folder must hold index.html."
[ -f "$web/index.html" ] || fail "the web folder $web has no index.html."
if [ -z "$caddy" ]; then
  caddy="$(command -v caddy || true)"
  [ -n "$caddy" ] || fail "no Caddy found on PATH. Pass --caddy /path/to/caddy (or set VELMORRANE_CADDY_BIN)."
fi
[ -f "$caddy" ] && [ -x "$caddy" ] || fail "the Caddy program $caddy is not an executable file."
[ -z "$edge" ] || [ -d "$edge" ] || fail "the edge folder $edge does not exist."

mkdir -p "$dest"
bundled="$dest/bundled"
staging="$(mktemp -d "$dest/.bundled.XXXXXX")"
trap 'rm -rf "$staging"' EXIT

mkdir -p "$staging/bin" "$staging/edge"
cp -p "$gateway" "$staging/bin/velmorrane-gateway"
cp -p "$caddy" "$staging/bin/caddy"
cp -pR "$web/." "$staging/web"
if [ -n "$edge" ]; then cp -pR "$edge/." "$staging/edge"; fi
# The desktop app has its own staging step; keep what it staged before.
if [ -d "$bundled/explorer" ]; then cp -pR "$bundled/explorer" "$staging/explorer"; fi
chmod -R a+rX "$staging"

old="$dest/.bundled.old.$$"
if [ -e "$bundled" ]; then mv "$bundled" "$old"; fi
mv "$staging" "$bundled"
rm -rf "$old"
trap - EXIT

stage_explorer="$here/scripts/stage-explorer.sh"
[ -f "$stage_explorer" ] || fail "scripts/stage-explorer.sh is missing, so the desktop app could not be staged into $bundled/explorer."
(cd "$here/apps/installer-gui" && VELMORRANE_INSTALLER_RESOURCES="$dest" npm run --silent stage-explorer)
echo "stage-bundled-resources: staged $bundled"
