#!/usr/bin/env bash
# Runs the block page's browser tests: Debian's Chromium, driven by
# playwright-core, against the real block-page server of quorvel_test_bridge.
#   tests/browser/run.sh [BUILD_DIR]    (default: build/ at the top of the repository)
# Set QUORVEL_SHOTS=DIR to keep screenshots of the page there.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
BRIDGE="$BUILD/src/quorvel_test_bridge"
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"

[ -x "$BRIDGE" ] || { echo "browser tests: no $BRIDGE (build the quorvel_test_bridge target)"; exit 1; }
[ -x "$CHROMIUM" ] || { echo "browser tests: no $CHROMIUM (scripts/setup installs it)"; exit 1; }
[ -d "$HERE/node_modules/playwright-core" ] ||
  { echo "browser tests: no node_modules (scripts/setup runs npm ci --prefix tests/browser)"; exit 1; }

cd "$HERE"
QUORVEL_TEST_BRIDGE="$BRIDGE" timeout 300 node --test block_page.test.mjs
