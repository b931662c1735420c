#!/usr/bin/env bash
# The monitor on a real X server: a test window makes itself the foreground
# window, the real program stores its time, keeps what it stored when killed
# with SIGKILL, and closes the window once its hard limit is used up.
#   tests/plugins/monitor_e2e.sh <quorvel executable> <x11_focus_window executable>
set -euo pipefail
EXE="$(realpath "$1")"
WINDOW_EXE="$(realpath "$2")"
WORK="$(mktemp -d /tmp/quorvel-monitor.XXXXXX)"
XVFB_PID=""
APP_PID=""
WIN_PID=""

cleanup() {
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
  [ -n "$WIN_PID" ] && kill "$WIN_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "monitor: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$WORK" 1280x900x24
mkdir -p "$WORK/apps"
export QUORVEL_LOG=info QUORVEL_LOG_STYLE=never
DB="$WORK/data/com.quorvel.app/quorvel.sqlite"
# The program in front, under a name of its own.
APP="$WORK/apps/focusapp"
cp "$WINDOW_EXE" "$APP"
# Programs are keyed by their path in lower case.
KEY="${APP,,}"

sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
seconds_stored() { sql "SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE bundle_id = '$KEY'"; }
at_least() { [ "$(seconds_stored)" -ge "$1" ]; }

start_window() {
  "$APP" "Focus app" >"$WORK/window.log" 2>&1 &
  WIN_PID=$!
  wait_for 10 grep -q '^window ' "$WORK/window.log" || fail "the test window did not start"
}
start_app() {  # start_app LOGNAME
  "$EXE" >"$WORK/$1.log" 2>&1 &
  APP_PID=$!
}

echo "monitor: foreground time is stored ($DISPLAY)"
start_window
start_app first
wait_for 60 at_least 6 || fail "no foreground seconds stored for $APP"

echo "monitor: SIGKILL loses at most the seconds since the last write"
sleep 4
before="$(seconds_stored)"
started="$SECONDS"
sleep 3
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
after="$(seconds_stored)"
# Writes happen every 5 s of time in front (on the 2 s poll): at most ~6 s can be unwritten.
ran=$((SECONDS - started))
[ "$after" -ge "$before" ] || fail "stored seconds went down ($before -> $after)"
[ $((before + ran - after)) -le 7 ] || fail "lost more than a write's worth: $before + ${ran}s -> $after"

echo "monitor: a used-up hard limit closes the program in front"
today="$(date +%F)"
sql "INSERT INTO apps (bundle_id, display_name, daily_limit_minutes, block_mode, block_days_of_week)
     VALUES ('$KEY', 'Focus app', 1, 'hard', 127);
     INSERT INTO usage_records (app_id, date, seconds)
     VALUES ((SELECT id FROM apps WHERE bundle_id = '$KEY'), '$today', 120)
     ON CONFLICT (app_id, date) DO UPDATE SET seconds = 120;"
start_app second
launched="$SECONDS"
wait_for 40 bash -c "! kill -0 $WIN_PID" || fail "the program over its hard limit is still running"
closed_after=$((SECONDS - launched))
wait "$WIN_PID" 2>/dev/null || true
WIN_PID=""
grep -q "asked to close" "$WORK/window.log" || fail "the window was ended without being asked to close"
grep -qF "[soft_kill] broadcast" "$WORK/second.log" || fail "the closer logged nothing"
echo "monitor: closed ${closed_after}s after start"
kill "$APP_PID" 2>/dev/null || true
timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
APP_PID=""
echo "monitor: passed"
