#!/usr/bin/env bash
# Time from starting the installer to the first frame in which its window shows
# text (any pixel brighter than mid-grey in the 800x600 window), under Xvfb,
# polled with ImageMagick's `import` (resolution: one capture, ~0.1 s).
#
#   bench/installer_first_paint.sh [runs] [program]
#
# The program defaults to build/apps/installer-gui/velmorrane-installer-gui,
# which embeds apps/installer-gui/dist when it was built (else the shell's
# placeholder page: configure with -DVELMORRANE_INSTALLER_PAGE_DIR=<folder> to
# compare pages). Runs in a throw-away HOME.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

one_run() {
  local home shot start pid now
  home="$(mktemp -d)"
  shot="$home/frame.png"
  start="$(date +%s.%N)"
  HOME="$home" WEBKIT_DISABLE_COMPOSITING_MODE=1 "$program" >/dev/null 2>&1 &
  pid=$!
  while :; do
    now="$(date +%s.%N)"
    if import -window root -crop 800x600+0+0 "$shot" 2>/dev/null &&
      [ "$(convert "$shot" -colorspace Gray -format '%[fx:maxima>0.5]' info:)" = 1 ]; then
      break
    fi
    if awk -v a="$now" -v b="$start" 'BEGIN { exit !(a - b > 30) }'; then now=""; break; fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  if [ -z "$now" ]; then echo "timeout"; else awk -v a="$now" -v b="$start" 'BEGIN { printf "%.2f\n", a - b }'; fi
}

# Inside the virtual display: one measurement.
if [ "${1:-}" = "--one-run" ]; then
  program="$2"
  one_run
  exit 0
fi

runs="${1:-5}"
program="${2:-$here/build/apps/installer-gui/velmorrane-installer-gui}"
[ -x "$program" ] || { echo "no installer program at $program" >&2; exit 2; }
echo "| run | first paint (s) |"
echo "|---|---|"
for i in $(seq 1 "$runs"); do
  echo "| $i | $(xvfb-run -a -s '-screen 0 1024x768x24' "$0" --one-run "$program") |"
done
