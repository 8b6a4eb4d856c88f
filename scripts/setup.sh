#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root),
# then configures and builds. Quick when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"

mapfile -t packages < <(grep -v -E '^\s*(#|$)' "$here/scripts/debian-packages.txt")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm usually come with the machine; Debian's are the fallback.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi

# npm packages of the tests (pinned by the lock file).
if [ -f "$here/tests/package.json" ]; then
  if [ ! -d "$here/tests/node_modules" ] || [ "$here/tests/package-lock.json" -nt "$here/tests/node_modules/.package-lock.json" ]; then
    (cd "$here/tests" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
if [ -x "$here/tests/sandbox/prepare.sh" ]; then
  "$here/tests/sandbox/prepare.sh"
fi

# The installer's page: its npm packages and its production build, which the
# installer embeds.
"$here/scripts/page-deps.sh"
(cd "$here/apps/installer-gui" && npm run --silent build)

# Warnings are errors by default: the tests and the installer share build/,
# and a different setting would rebuild everything when one follows the other.
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORRANE_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMORRANE_WERROR="${VELMORRANE_WERROR:-ON}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
