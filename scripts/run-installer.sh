#!/usr/bin/env bash
# Sets up, builds and starts the installer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
exec "$build_dir/apps/installer-gui/velmorrane-installer-gui" "$@"
