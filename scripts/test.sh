#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
cd "$build_dir"
# The page's window tests exist only with xvfb-run and the built page; their
# absence is a broken set-up, not a pass.
if ! ctest -N -L window | grep -q 'page\.wizard_in_installer_window'; then
  echo "test.sh: the page's window tests are not configured (xvfb-run or apps/installer-gui/dist missing)" >&2
  exit 1
fi
ctest --output-on-failure -j "$(nproc)"
# The installer's page: unit tests (the wizard's among them), the built page and
# the wizard in Chromium against the core just built, and the release build
# through the page's own script. The window tests (label window) ran with ctest.
(cd "$here/apps/installer-gui" && VELMORRANE_BUILD_DIR="$build_dir" npm test --silent &&
  VELMORRANE_BUILD_DIR="$build_dir" npm run --silent test:browser && npm run --silent build:release)
