#!/usr/bin/env bash
# Sets up, builds and starts the installer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "The installer opens a window, and this session has no graphical display; run it on a desktop, or under a virtual display with: xvfb-run -a bash scripts/run-installer.sh" >&2
  exit 1
fi
"$here/scripts/setup.sh"
exec "$build_dir/apps/installer-gui/velmorrane-installer-gui" "$@"
