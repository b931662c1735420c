#!/usr/bin/env bash
# Runs the browser tests: Debian's Chromium, driven by playwright-core, against
# the real backend of quorvel_test_bridge: the block page, and the web
# interface built into the build folder.
#   tests/browser/run.sh [BUILD_DIR]    (default: build/ at the top of the repository)
# Set QUORVEL_SHOTS=DIR to keep screenshots of the page there, and
# QUORVEL_UI_ROOT=DIR to test an interface built elsewhere (with an embedded
# interface, the build folder's src/ui-dist).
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

EXTENSION="$BUILD/browser-extension/chromium"
[ -f "$EXTENSION/manifest.json" ] || { echo "browser tests: no $EXTENSION (the build assembles it)"; exit 1; }
# The extension's browser starts it to learn the bridge's port and key.
NATIVE_HOST="$BUILD/src/quorvel-native-host"
[ -x "$NATIVE_HOST" ] || { echo "browser tests: no $NATIVE_HOST (build the quorvel-native-host target)"; exit 1; }

UI_ROOT="$(realpath -m "${QUORVEL_UI_ROOT:-$BUILD/src/ui-dist}")"
[ -f "$UI_ROOT/index.html" ] ||
  { echo "browser tests: no $UI_ROOT/index.html (build with -DQUORVEL_GUI=ON, or set QUORVEL_UI_ROOT)"; exit 1; }

cd "$HERE"
QUORVEL_TEST_BRIDGE="$BRIDGE" QUORVEL_UI_ROOT="$UI_ROOT" QUORVEL_EXTENSION="$EXTENSION" \
  QUORVEL_NATIVE_HOST="$NATIVE_HOST" \
  timeout 900 node --test --test-concurrency=2 block_page.test.mjs ui_shell.test.mjs ui_today.test.mjs \
  ui_apps_sites.test.mjs ui_schedule_insights.test.mjs ui_settings_profile.test.mjs ui_onboarding.test.mjs \
  ui_limits.test.mjs ui_first_day.test.mjs ui_idle.test.mjs boot.test.mjs ui_idle_cost.test.mjs \
  extension.test.mjs ui_data_changes.test.mjs ui_still.test.mjs ui_focus_blocks.test.mjs ui_narrow.test.mjs \
  ui_read_counts.test.mjs
