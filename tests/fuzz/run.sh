#!/usr/bin/env bash
# Builds the parser fuzz targets with clang (libFuzzer + ASan + UBSan) into the
# folder given (default build-fuzz/) and runs each for FUZZ_SECONDS (default 5)
# over its committed seeds. New inputs go to a temp folder, never into the
# repository. Any crash, leak, hang or sanitizer report fails the run; the input
# that caused it is kept in <build>/crashes/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build-fuzz}")"
FUZZ_SECONDS="${FUZZ_SECONDS:-5}"
FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}"
CXX_FOR_FUZZ="${CXX_FOR_FUZZ:-clang++}"

GENERATOR=()
if command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
if command -v ccache >/dev/null; then GENERATOR+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$ROOT/tests/fuzz" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX_FOR_FUZZ" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" >/dev/null
cmake --build "$BUILD" -j "$FUZZ_JOBS"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$BUILD/crashes"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
for src in "$ROOT"/tests/fuzz/*_fuzz.cpp; do
  target="$(basename "$src" .cpp)"
  name="${target%_fuzz}"
  seeds="$ROOT/tests/fuzz/corpus/$name"
  found="$WORK/$name"
  log="$BUILD/$target.log"
  mkdir -p "$found"
  corpora=("$found")
  if [ -d "$seeds" ]; then corpora+=("$seeds"); fi
  echo "== fuzz $name (${FUZZ_SECONDS}s)"
  status=0
  "$BUILD/$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$name-" "${corpora[@]}" \
    >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -qE "ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:" "$log"; then
    echo "fuzz $name FAILED (exit $status); log: $log"
    tail -n 40 "$log"
    failed+=("$name")
  else
    grep -E "^stat::number_of_executed_units|^Done " "$log" | tr '\n' ' '
    echo
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (inputs in $BUILD/crashes/)"
  exit 1
fi
echo "fuzz: all targets ran clean"
