#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"
# The installer's page: unit tests, the built page in Chromium, and the release build.
(cd "$here/apps/installer-gui" && npm test --silent && npm run --silent test:browser)
"$here/scripts/build-release.sh"
