#!/usr/bin/env bash
# Checks that the tracked sources are formatted: C++ with clang-format and the
# repository's .clang-format, the installer's page (TypeScript and its test
# scripts) with Prettier and apps/installer-gui/.prettierrc. Changes nothing;
# lists what differs and fails. To format a file: clang-format -i FILE, or
# (in apps/installer-gui) npx prettier --write FILE.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
page="$here/apps/installer-gui"
status=0

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
mapfile -t cxx < <(cd "$here" && git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
if ((${#cxx[@]})); then
  # One line per file that differs, not one per difference.
  if ! report="$(cd "$here" && clang-format --dry-run -Werror --style=file "${cxx[@]}" 2>&1)"; then
    status=1
    files="$(grep -oE '^[^: ]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$report" | cut -d: -f1 | sort -u)"
    if [ -n "$files" ]; then
      echo "$files" | sed 's/^/[clang-format] /' >&2
    else
      echo "$report" >&2
    fi
  fi
fi

prettier="$page/node_modules/.bin/prettier"
if [ ! -x "$prettier" ]; then
  echo "check-format: Prettier is not installed (npm ci in apps/installer-gui)" >&2
  exit 1
fi
mapfile -t page_sources < <(cd "$page" && git ls-files '*.ts' '*.mjs')
if ((${#page_sources[@]})); then
  (cd "$page" && "$prettier" --check --log-level warn "${page_sources[@]}") || status=1
fi

if ((status)); then
  echo "check-format: the files above are not formatted" >&2
fi
exit "$status"
