#!/usr/bin/env bash
# Builds the desktop app and stages it for the installer: Velmorrane.app (the
# program in Contents/MacOS with its resources beside it, Contents/Info.plist
# and the icon file from the explorer's own configuration) and
# stage-manifest.json in the installer's resources, under bundled/explorer.
# The new folder is assembled beside the old one and renamed into place, so
# the installer never picks up a half-staged app.
#
# Usage: scripts/stage-explorer.sh [build folder]
#        scripts/stage-explorer.sh --built <program folder> <bundled folder>
# The second form builds nothing: it stages the program already built in
# <program folder> (with its webkit-extensions/ and its bundle tool) into
# <bundled folder>/explorer, as the build does for the sandboxed tests.
# VELMORRANE_INSTALLER_RESOURCES names the installer's resources folder
# (default apps/installer-gui/resources).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--built" ]; then
  program_dir="${2:?usage: stage-explorer.sh --built <program folder> <bundled folder>}"
  bundled="${3:?usage: stage-explorer.sh --built <program folder> <bundled folder>}"
else
  build_dir="${1:-${VELMORRANE_BUILD_DIR:-$here/build}}"
  bundled="${VELMORRANE_INSTALLER_RESOURCES:-$here/apps/installer-gui/resources}/bundled"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORRANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  fi
  cmake --build "$build_dir" --target velmorrane-explorer velmorrane-explorer-bundle-info \
    -j "${VELMORRANE_BUILD_JOBS:-4}"
  program_dir="$build_dir/apps/velmorrane-explorer"
fi
target="$bundled/explorer"
tool="$program_dir/velmorrane-explorer-bundle-info"
version="$("$tool" get version)"
if [ -z "$version" ]; then
  echo "stage-explorer: cannot read the explorer's version" >&2
  exit 1
fi

mkdir -p "$bundled"
staging="$(mktemp -d "$bundled/.explorer-staging.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
"$here/scripts/make-app-bundle.sh" "$tool" "$program_dir" "$here/apps/velmorrane-explorer/app" \
  "$staging/Velmorrane.app"
staged_at="$(date +%s%3N)"
printf '{"schema_version":1,"bundle_version":"%s","staged_at":%s}\n' "$version" "$staged_at" \
  > "$staging/stage-manifest.json"
chmod 0755 "$staging"

# Swap the finished folder in; the old one is removed only afterwards.
if [ -e "$target" ]; then
  old="$(mktemp -d "$bundled/.explorer-old.XXXXXX")"
  mv "$target" "$old/explorer"
  mv "$staging" "$target"
  rm -rf "$old"
else
  mv "$staging" "$target"
fi
trap - EXIT
echo "stage-explorer: staged Velmorrane.app $version at $target"
