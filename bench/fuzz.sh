#!/usr/bin/env bash
# Builds the libFuzzer programs with Debian's clang and runs each for a while,
# starting from its seed corpus in tests/fuzz/corpus/<name>/.
#
#   bench/fuzz.sh [seconds per program, default 60] [program names...]
#
# The build goes to $VELMORRANE_FUZZ_BUILD_DIR (default build-fuzz). Inputs
# that grow coverage are kept in <build>/corpus/<name>/, never in the source
# tree; a crashing input is saved as <build>/artifacts/<name>/crash-* and the
# script ends non-zero after the remaining programs have run. Programs listed
# in VELMORRANE_FUZZ_KNOWN_CRASHES (space-separated names) still run, but a
# crash in one of them is reported without failing the run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${VELMORRANE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
all=(json_reader request_reader url_parser hosts_block manifests_reader)
targets=("${@:-${all[@]}}")
known=" ${VELMORRANE_FUZZ_KNOWN_CRASHES:-} "

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORRANE_FUZZ=ON -DVELMORRANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

failed=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $name for ${seconds}s"
  # One job; -max_len keeps inputs near the size of what the readers are
  # given in practice while still reaching every branch.
  if "$build/tests/fuzz/${name}_fuzz" "$corpus" "$here/tests/fuzz/corpus/$name" \
      -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" >"$build/$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$name.log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $name found a fault; input in $artifacts/, output in $build/$name.log" >&2
    grep -A25 -m1 -E 'ERROR: |fuzz property broken|runtime error' "$build/$name.log" >&2 || tail -30 "$build/$name.log" >&2
    if [[ "$known" == *" $name "* ]]; then
      echo "fuzz: $name is listed as a known crash; not failing the run" >&2
    else
      failed+=("$name")
    fi
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: faults found by ${failed[*]}" >&2
  exit 1
fi
