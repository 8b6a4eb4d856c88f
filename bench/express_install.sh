#!/usr/bin/env bash
# Times the Express install in the sandbox: each run starts from a fresh
# sandbox (no cluster, no agents), installs PostgreSQL through the brew
# stand-in, then runs the installation and reads how long each stretch took
# from the installer log's time stamps.
#
#   bench/express_install.sh [runs] [build folder]
#
# Needs root (the sandbox runner), a built tree and tests/sandbox/prepare.sh
# done once. Prints one line per run and the mean of every column, in seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs="${1:-5}"
build="${2:-$here/../build}"
launcher="$build/tests/sandbox/sandbox-launcher.sh"
if [ ! -x "$launcher" ]; then
  echo "express_install.sh: $launcher not found; build the tree first" >&2
  exit 1
fi

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
for i in $(seq 1 "$runs"); do
  "$launcher" python3 "$here/express_install_inside.py" >"$logs/run-$i.log"
done
python3 "$here/install_phases.py" "$logs"/run-*.log
