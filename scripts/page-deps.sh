#!/usr/bin/env bash
# Installs the installer page's npm packages from its lock file when they are
# missing or older than the lock file.
set -euo pipefail
page="$(cd "$(dirname "${BASH_SOURCE[0]}")/../apps/installer-gui" && pwd)"
if [ ! -d "$page/node_modules" ] || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
  (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
fi
