#!/usr/bin/env bash
# Sets up, builds and runs every test: CTest (unit, sandbox, windows), the
# page's tests and release build; then the unit tests again under the address
# and undefined-behaviour sanitizers, the multi-threaded parts under the thread
# sanitizer, each fuzz program for a short while, the formatting check and the
# layer check.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORRANE_BUILD_DIR:-$here/build}"
# Our own code builds without a single warning here.
VELMORRANE_WERROR=ON "$here/scripts/setup.sh"
# The page's window tests exist only with xvfb-run and the built page; their
# absence is a broken set-up, not a pass.
# The list is read whole first: `grep -q` stops reading at the first match,
# and with pipefail the listing's broken pipe would read as a missing test.
window_tests="$(ctest --test-dir "$build_dir" -N -L window)"
if ! grep -q 'page\.wizard_in_installer_window' <<<"$window_tests"; then
  echo "test.sh: the page's window tests are not configured (xvfb-run or apps/installer-gui/dist missing)" >&2
  exit 1
fi
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)")

# The installer's page: unit tests (the wizard's among them), the built page and
# the wizard in Chromium against the core just built, and the release build
# through the page's own script. The window tests (label window) ran with ctest.
(cd "$here/apps/installer-gui" && VELMORRANE_BUILD_DIR="$build_dir" npm test --silent &&
  VELMORRANE_BUILD_DIR="$build_dir" npm run --silent test:browser && npm run --silent build:release)

# A sanitizer tree: configure, build what the unit tests need, run them.
sanitized_unit_tests() {
  local sanitize="$1" dir="$2"
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORRANE_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target velmorrane-unit-tests
  ctest --test-dir "$dir" -L unit --output-on-failure -j "$(nproc)"
}
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
sanitized_unit_tests address,undefined "$build_dir-asan"
sanitized_unit_tests thread "$build_dir-tsan"

# Fuzzing: each program for a short while.
VELMORRANE_FUZZ_BUILD_DIR="$build_dir-fuzz" \
  "$here/bench/fuzz.sh" "${VELMORRANE_FUZZ_SECONDS:-20}"

# Formatting of the C++ and the page's sources, and the layer map kept by every
# include, last so that a style slip does not hide what the tests found.
"$here/scripts/check-format.sh"
python3 "$here/scripts/check-layers.py" "$here"
