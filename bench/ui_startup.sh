#!/usr/bin/env bash
# Time from starting the real program (GUI build) under Xvfb to the Today page
# visible, on a fresh data folder, over a few runs: Today's texts are in the page
# and the boot splash no longer covers it (gone, or below half opacity). The
# window's page reports both through the shell's probe (QUORVEL_WEBVIEW_PROBE).
# bench/ui_window.sh times the same against a bare WebKitGTK window, on a
# two-year database.
#   bench/ui_startup.sh build/src/quorvel [RUNS]
# BENCH_DISPLAY=sway runs it under a headless sway (Wayland) instead of Xvfb.
set -euo pipefail
EXE="$(realpath "$1")"
RUNS="${2:-5}"
# Texts of Today's own cards, which no focus profile or setting changes.
TODAY_TEXT="${TODAY_TEXT:-On device today|Top apps and sites}"
WORK="$(mktemp -d /tmp/quorvel-startup.XXXXXX)"
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  display_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "ui_startup: $*"; exit 1; }
source "$(dirname "$0")/../tests/support/xvfb.sh"
source "$(dirname "$0")/tools/probe_lines.sh"
source "$(dirname "$0")/tools/window_display.sh"
display_start 1600x1000x24
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_LOG=warn

echo "ui_startup: $(display_name), load average $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/data" "$WORK/config" && mkdir -p "$WORK/data" "$WORK/config"
  start_ms=$(date +%s%3N)
  "$EXE" >"$WORK/run.log" 2>&1 &
  APP_PID=$!
  wait_for 60 has_visible "$WORK/run.log" "$TODAY_TEXT" || fail "Today never showed uncovered"
  at="$(visible_at "$WORK/run.log" "$TODAY_TEXT")"
  echo "run $run: $((at - start_ms)) ms from launch to the Today page visible"
  times+=("$((at - start_ms))")
  kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=""
done
printf '%s\n' "${times[@]}" | sort -n |
  awk '{ a[NR] = $1 } END { printf "median %s ms over %d runs\n", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2), NR }'
