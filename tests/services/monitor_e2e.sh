#!/usr/bin/env bash
# The monitor on a real X server: a test window makes itself the foreground
# window, the real program stores its time, keeps what it stored when killed
# with SIGKILL, closes the window once its hard limit is used up (and, started
# again after a restart of the program, at once with no new warning), and closes it
# while a schedule naming it is live (but not while the schedule is off or not live),
# also when it never comes to the front; and counts no time while the user is
# away: the screen locked or the machine going to sleep (a stand-in logind on a
# private system bus) or no input for the away threshold (the X server's idle time).
#   tests/services/monitor_e2e.sh <quorvel executable> <x11_focus_window executable>
set -euo pipefail
EXE="$(realpath "$1")"
WINDOW_EXE="$(realpath "$2")"
WORK="$(mktemp -d /tmp/quorvel-monitor.XXXXXX)"
XVFB_PID=""
APP_PID=""
WIN_PID=""
BG_PID=""
OTHER_PID=""
SYSBUS_PID=""
LOGIND_PID=""

cleanup() {
  [ -n "$LOGIND_PID" ] && kill "$LOGIND_PID" 2>/dev/null || true
  [ -n "$SYSBUS_PID" ] && kill "$SYSBUS_PID" 2>/dev/null || true
  [ -n "$BG_PID" ] && kill "$BG_PID" 2>/dev/null || true
  [ -n "$OTHER_PID" ] && kill "$OTHER_PID" 2>/dev/null || true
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
source "$(dirname "$0")/../support/app.sh"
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
  wait_for 30 grep -q '^window ' "$WORK/window.log" || fail "the test window did not start"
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
grep -qF "[soft_kill] sent 1 close request(s)" "$WORK/second.log" || fail "the closer logged nothing"
echo "monitor: closed ${closed_after}s after start"
# The close is over (and stored) before the program is stopped.
wait_for 20 logged second "hard-block for $KEY: killed" || fail "the close never finished"
stop_app

echo "monitor: after a restart the program closed today is closed again at once, with no new warning"
start_window
start_app second-again
launched="$SECONDS"
wait_for 40 bash -c "! kill -0 $WIN_PID" || fail "the program closed before the restart is still running"
closed_after=$((SECONDS - launched))
wait "$WIN_PID" 2>/dev/null || true
WIN_PID=""
logged second-again "hard-block for $KEY: closing again at once (" ||
  fail "the restarted program did not close it again at once"
if logged second-again "hard-block warning"; then fail "the restarted program warned again"; fi
grep -q "asked to close" "$WORK/window.log" || fail "the window was ended without being asked to close"
echo "monitor: closed ${closed_after}s after start"
wait_for 20 logged second-again "hard-block for $KEY: killed" || fail "the close never finished"
stop_app

echo "monitor: a schedule that is off or not live leaves the program open"
now=$((10#$(date +%H) * 60 + 10#$(date +%M)))
around_now_start=$(((now + 1440 - 60) % 1440))
around_now_end=$(((now + 60) % 1440))
later_start=$(((now + 120) % 1440))
later_end=$(((now + 180) % 1440))
sql "UPDATE apps SET daily_limit_minutes = NULL, block_mode = 'none' WHERE bundle_id = '$KEY';
     INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, app_ids_json)
     VALUES ('Off now', 0, 127, $around_now_start, $around_now_end,
             '[' || (SELECT id FROM apps WHERE bundle_id = '$KEY') || ']'),
            ('Later', 1, 127, $later_start, $later_end,
             '[' || (SELECT id FROM apps WHERE bundle_id = '$KEY') || ']');"
start_window
before="$(seconds_stored)"
start_app third
# The monitor sees the window in front, then more than a countdown's length passes.
wait_for 60 at_least $((before + 6)) || fail "the monitor stored no time for the window"
sleep 12
kill -0 "$WIN_PID" 2>/dev/null || fail "a schedule that is off or not live closed the program"
if grep -q "hard-block warning" "$WORK/third.log"; then fail "a schedule that is off or not live warned"; fi
stop_app

echo "monitor: a live schedule closes the program in front after the warning"
sql "UPDATE schedules SET enabled = 1 WHERE name = 'Off now';"
start_app fourth
launched="$SECONDS"
wait_for 40 bash -c "! kill -0 $WIN_PID" || fail "the program named by a live schedule is still running"
closed_after=$((SECONDS - launched))
wait "$WIN_PID" 2>/dev/null || true
WIN_PID=""
grep -q "hard-block warning for $KEY (schedule #[0-9]* 'Off now' is live)" "$WORK/fourth.log" ||
  fail "no schedule warning was logged"
[ "$closed_after" -ge 10 ] || fail "closed ${closed_after}s after start, before the 10 s warning ran out"
echo "monitor: closed ${closed_after}s after start"
stop_app

echo "monitor: a live schedule closes a listed program that never comes to the front"
BG="$WORK/apps/bgapp"
cp "$WINDOW_EXE" "$BG"
BG_KEY="${BG,,}"
OTHER="$WORK/apps/bgother"
cp "$(command -v sleep)" "$OTHER"
sql "UPDATE schedules SET enabled = 0;
     INSERT INTO apps (bundle_id, display_name) VALUES ('$BG_KEY', 'Background app');
     INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, app_ids_json)
     VALUES ('Behind', 1, 127, $around_now_start, $around_now_end,
             '[' || (SELECT id FROM apps WHERE bundle_id = '$BG_KEY') || ']');"
"$BG" "Background app" >"$WORK/bg.log" 2>&1 &
BG_PID=$!
wait_for 30 grep -q '^window ' "$WORK/bg.log" || fail "the background window did not start"
"$OTHER" 600 &
OTHER_PID=$!
# Shown last, the window in front takes the front from the listed one.
start_window
start_app fifth
wait_for 40 bash -c "! kill -0 $BG_PID" || fail "the listed program behind the front is still running"
wait "$BG_PID" 2>/dev/null || true
BG_PID=""
grep -q "asked to close" "$WORK/bg.log" || fail "the background window was ended without being asked to close"
warnings="$(grep -c "hard-block warning for $BG_KEY (schedule #[0-9]* 'Behind' is live)" "$WORK/fifth.log" || true)"
[ "$warnings" -eq 1 ] || fail "$warnings warnings for the background program, not one"
kill -0 "$WIN_PID" 2>/dev/null || fail "the program in front, named by no live schedule, was closed"
kill -0 "$OTHER_PID" 2>/dev/null || fail "an unlisted program in the background was closed"
stop_app

echo "monitor: time away is not counted (logind's lock and sleep, the X server's idle time)"
kill "$OTHER_PID" 2>/dev/null || true
OTHER_PID=""
sql "DELETE FROM schedules; DELETE FROM apps;
     INSERT OR REPLACE INTO app_settings (key, value) VALUES ('away_after_minutes', '1');"
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$WORK/system-bus.address" 2>/dev/null &
SYSBUS_PID=$!
wait_for 10 test -s "$WORK/system-bus.address" || fail "the private system bus did not start"
SYSTEM_BUS="$(head -n1 "$WORK/system-bus.address")"
mkfifo "$WORK/logind.in"
# Debian's Python, which has the GLib bindings (setup installs them).
/usr/bin/python3 "$(dirname "$0")/../platform/standins/logind.py" "$SYSTEM_BUS" --session q7 \
  <"$WORK/logind.in" >"$WORK/logind.log" 2>&1 &
LOGIND_PID=$!
exec 8>"$WORK/logind.in"
wait_for 10 grep -qx ready "$WORK/logind.log" || fail "the stand-in logind did not start"
answered_more_than() { [ "$(grep -c '^ok$' "$WORK/logind.log" || true)" -gt "$1" ]; }
logind() {
  local answers
  answers="$(grep -c '^ok$' "$WORK/logind.log" || true)"
  echo "$*" >&8
  wait_for 10 answered_more_than "$answers" || fail "the stand-in logind did not do: $*"
}
back_at_least() { [ "$(grep -cF "[presence] back: screen time resumes" "$WORK/sixth.log" || true)" -ge "$1" ]; }
# still_for SECONDS: nothing is credited for that long (a write was due every 5 s).
still_for() {
  local held
  held="$(seconds_stored)"
  sleep "$1"
  [ "$(seconds_stored)" -eq "$held" ] || fail "$(($(seconds_stored) - held)) s credited while away ($2)"
}
before="$(seconds_stored)"
DBUS_SYSTEM_BUS_ADDRESS="$SYSTEM_BUS" XDG_SESSION_ID=q7 start_app sixth
started="$SECONDS"
wait_for 30 logged sixth "[presence] telling presence through x11_screensaver+logind" ||
  fail "the program did not tell presence through the X server and logind"
wait_for 30 at_least $((before + 5)) || fail "no time counted before going away"

logind locked q7 true
wait_for 10 logged sixth "[presence] away (locked): screen time paused" || fail "the lock was not seen"
still_for 7 "locked"
logind locked q7 false
wait_for 10 logged sixth "[presence] back: screen time resumes" || fail "the unlock was not seen"
resumed="$(seconds_stored)"
wait_for 30 at_least $((resumed + 5)) || fail "counting did not resume after the unlock"

logind sleep true
wait_for 10 logged sixth "[presence] away (asleep): screen time paused" || fail "the sleep was not seen"
still_for 5 "asleep"
logind sleep false
wait_for 10 back_at_least 2 ||
  fail "the wake was not seen"

# No input at all since the program started: away a minute after its start.
wait_for $((90 - (SECONDS - started))) logged sixth "[presence] away (idle): screen time paused" ||
  fail "no input for the away threshold was not seen"
still_for 7 "idle"
xdotool mousemove 40 40
wait_for 10 back_at_least 3 ||
  fail "input after the away threshold did not resume counting"
resumed="$(seconds_stored)"
wait_for 30 at_least $((resumed + 5)) || fail "counting did not resume after input"
stop_app
echo "monitor: passed"
