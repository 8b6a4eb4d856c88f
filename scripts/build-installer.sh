#!/usr/bin/env bash
# The whole release installer in one step: stages the bundled resources (the
# gateway and web files from the paths given, Caddy, the desktop app), builds
# the page and the installer in release mode with everything beside it, and
# makes the installer's application bundle ("<product name>.app", with its
# Info.plist, icon and resources) in the release build folder.
#
#   scripts/build-installer.sh --gateway PATH --web DIR [--caddy PATH] [--edge DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/stage-bundled-resources.sh" "$@"
"$here/scripts/build-release.sh"

build_dir="${VELMORRANE_RELEASE_BUILD_DIR:-$here/build-release}"
cmake --build "$build_dir" --target velmorrane-installer-bundle-info -j "${VELMORRANE_JOBS:-4}"
program_dir="$build_dir/apps/installer-gui"
tool="$program_dir/velmorrane-installer-bundle-info"
bundle="$build_dir/$("$tool" get name).app"
# Assembled beside the old bundle and swapped in whole.
staging="$(mktemp -d "$build_dir/.bundle.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
"$here/scripts/make-app-bundle.sh" "$tool" "$program_dir" "$here/apps/installer-gui/app" "$staging/app" \
  "$program_dir/resources"
if [ -e "$bundle" ]; then mv "$bundle" "$staging/old"; fi
mv "$staging/app" "$bundle"
echo "build-installer: $bundle"
