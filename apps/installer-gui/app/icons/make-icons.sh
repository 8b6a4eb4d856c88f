#!/usr/bin/env bash
# Redraws the icon set: three linked devices on a rounded tile, transparent
# outside the tile. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
master="$(mktemp --suffix=.png)"
trap 'rm -f "$master"' EXIT
convert -size 512x512 xc:none \
  -fill '#1f5f78' -draw 'roundrectangle 16,16 495,495 110,110' \
  -stroke '#e8f4f8' -strokewidth 26 -fill none \
  -draw 'polygon 256,120 128,360 384,360' \
  -stroke none -fill '#f4b942' \
  -draw 'circle 256,120 256,168' -draw 'circle 128,360 128,408' -draw 'circle 384,360 384,408' \
  "PNG32:$master"
convert "$master" -resize 32x32 PNG32:32x32.png
convert "$master" -resize 128x128 PNG32:128x128.png
convert "$master" -resize 256x256 PNG32:128x128@2x.png
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
python3 - <<'PY'
import struct
entries = [(b"icp5", "32x32.png"), (b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png")]
body = b""
for kind, name in entries:
    data = open(name, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
