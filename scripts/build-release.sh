#!/usr/bin/env bash
# The release installer: the page's production build, then the installer in
# release mode with that page embedded and the development origins left out.
# The installer's resources folder (with bundled/, when it has been staged by
# scripts/stage-bundled-resources.sh) is copied beside the program.
#
#   scripts/build-release.sh          (also: cd apps/installer-gui && npm run build:release)
#
# VELMORRANE_RELEASE_BUILD_DIR overrides the build folder (default build-release).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_RELEASE_BUILD_DIR:-$here/build-release}"
page="$here/apps/installer-gui"

"$here/scripts/page-deps.sh"
(cd "$page" && npm run --silent build)

cmake -S "$here" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DVELMORRANE_BUILD_TESTS=OFF \
  -DVELMORRANE_DEVELOPMENT_BUILD=OFF \
  -DVELMORRANE_INSTALLER_PAGE_DIR="$page/dist" >/dev/null
cmake --build "$build_dir" --target velmorrane-installer-gui -j "${VELMORRANE_JOBS:-4}"

program_dir="$build_dir/apps/installer-gui"
# The program's own copy runs only when it relinks; refresh it every time.
cmake -E copy_directory "$page/resources" "$program_dir/resources"
echo "build-release: $program_dir/velmorrane-installer-gui"
