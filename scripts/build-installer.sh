#!/usr/bin/env bash
# The whole release installer in one step: stages the bundled resources (the
# gateway and web files from the paths given, Caddy, the desktop app), then
# builds the page and the installer in release mode with everything beside it.
#
#   scripts/build-installer.sh --gateway PATH --web DIR [--caddy PATH] [--edge DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/stage-bundled-resources.sh" "$@"
"$here/scripts/build-release.sh"
