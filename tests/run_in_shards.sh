#!/usr/bin/env bash
# Runs every C++ test in a few long-lived processes, one shard of the tests
# each, side by side: for the instrumented build, where starting a process
# per test costs more than most tests. A test that fails, or a sanitizer
# report, fails the run and its shard's output is printed.
#   tests/run_in_shards.sh BUILD_DIR [SHARDS]   (default: one per core)
set -uo pipefail
BUILD="$(realpath "$1")"
SHARDS="${2:-$(nproc)}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
EXE="$BUILD/tests/quorvel_tests"
[ -x "$EXE" ] || { echo "shards: $EXE is missing"; exit 1; }
LOGS="$(mktemp -d /tmp/quorvel-shards.XXXXXX)"
trap 'rm -rf "$LOGS"' EXIT

pids=()
for ((i = 0; i < SHARDS; i++)); do
  # As ctest runs them: from the tests' folder, with the sources' root named.
  (cd "$BUILD/tests" && GTEST_TOTAL_SHARDS="$SHARDS" GTEST_SHARD_INDEX="$i" \
    QUORVEL_SOURCE_DIR="$ROOT" timeout 1800 "$EXE" --gtest_brief=1 >"$LOGS/$i.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "--- shard $i of $SHARDS exited with $rc"
    tail -n 400 "$LOGS/$i.log"
  fi
done
total="$(cat "$LOGS"/*.log | grep -h '^\[  PASSED  \] [0-9]* test' | awk '{s += $4} END {print s + 0}')"
if [ "$failed" -ne 0 ]; then
  echo "shards: FAILED"
  exit 1
fi
echo "shards: $total tests passed in $SHARDS processes"
