#!/usr/bin/env bash
# Makes one application bundle from a built program: Contents/MacOS holds the
# program (under the name its configuration gives) with its webkit-extensions/,
# Contents/Info.plist is what the program's bundle tool writes, and
# Contents/Resources holds the icon file the plist names (and, when given,
# the program's resources folder).
#
#   scripts/make-app-bundle.sh TOOL PROGRAM_DIR CONFIG_DIR BUNDLE [RESOURCES_DIR]
#
# TOOL is the program's bundle tool (velmorrane-explorer-bundle-info,
# velmorrane-installer-bundle-info); CONFIG_DIR the folder the program's
# configuration names its icons relative to; BUNDLE the .app folder to make,
# which must not exist yet.
set -euo pipefail
tool="${1:?usage: make-app-bundle.sh TOOL PROGRAM_DIR CONFIG_DIR BUNDLE [RESOURCES_DIR]}"
program_dir="${2:?program folder missing}"
config_dir="${3:?configuration folder missing}"
bundle="${4:?bundle folder missing}"
resources="${5:-}"

fail() {
  echo "make-app-bundle: $*" >&2
  exit 1
}

executable="$("$tool" get executable)"
icon_file="$("$tool" get icon_file)"
icon_source="$("$tool" get icon_source)"
for name in "$executable" "$icon_file"; do
  case "$name" in "" | */* | . | ..) fail "the bundle tool named no usable file: '$name'" ;; esac
done
[ -f "$program_dir/$executable" ] || fail "no program $program_dir/$executable"
[ -f "$config_dir/$icon_source" ] || fail "no icon file $config_dir/$icon_source"
[ ! -e "$bundle" ] || fail "$bundle already exists"

mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources"
cp -p "$program_dir/$executable" "$bundle/Contents/MacOS/$executable"
cp -R "$program_dir/webkit-extensions" "$bundle/Contents/MacOS/"
if [ -n "$resources" ]; then cp -pR "$resources/." "$bundle/Contents/Resources/"; fi
cp "$config_dir/$icon_source" "$bundle/Contents/Resources/$icon_file"
"$tool" plist > "$bundle/Contents/Info.plist"
