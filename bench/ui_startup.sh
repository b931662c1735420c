#!/usr/bin/env bash
# Time from starting the real program (GUI build) under Xvfb to the Today
# page painted, on a fresh data folder, over a few runs. The window's page
# reports what it shows through the shell's probe (QUORVEL_WEBVIEW_PROBE).
#   bench/ui_startup.sh build/src/quorvel [RUNS]
set -euo pipefail
EXE="$(realpath "$1")"
RUNS="${2:-5}"
WORK="$(mktemp -d /tmp/quorvel-startup.XXXXXX)"
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "ui_startup: $*"; exit 1; }
source "$(dirname "$0")/../tests/support/xvfb.sh"
start_xvfb "$WORK" 1600x1000x24
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_LOG=warn

# The frame and the Today page itself: "Today" in the sidebar, the breadcrumb and the page's head.
painted() {
  grep -F "[probe] page text at " "$WORK/run.log" | grep -F "Start 25-minute focus" |
    awk -F'Today' 'NF > 3 { print; exit }'
}
has_painted() { [ -n "$(painted)" ]; }
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/data" "$WORK/config" && mkdir -p "$WORK/data" "$WORK/config"
  start_ms=$(date +%s%3N)
  "$EXE" >"$WORK/run.log" 2>&1 &
  APP_PID=$!
  wait_for 60 has_painted || fail "the page never showed"
  at=$(painted | sed -n 's/.*page text at \([0-9]*\):.*/\1/p')
  echo "run $run: $((at - start_ms)) ms from launch to the Today page painted"
  kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=""
done
