#!/usr/bin/env bash
# The real program under a real Wayland compositor, as an ordinary user: a
# native Wayland program in front and then an XWayland one are each credited
# to their own program; a used-up hard limit and a live schedule close a native
# program through the compositor (it ignores SIGTERM, so only a close request
# ends it before the closer's SIGKILL); the log names the source in use.
#   tests/services/monitor_wayland_e2e.sh <GUI quorvel executable> sway|kwin|gnome_shell
# Exits 77 with the reason when the compositor cannot run on this machine.
set -euo pipefail
EXE="$(realpath "$1")"
COMPOSITOR="$2"
HERE="$(dirname "$0")"
APP_PID=""
PROGRAMS=()

# The compositor's adapter defines wl_start (sets WL_WORK: its home/ is the user's home,
# with the data under home/.local/share, and run/ a folder the user may write),
# wl_stop, as_user CMD... (the session's environment) and SOURCE, the source's name.
ADAPTER="$HERE/../support/wayland_session_$COMPOSITOR.sh"
[ -f "$ADAPTER" ] || { echo "no adapter for $COMPOSITOR"; exit 2; }
source "$ADAPTER"
# A native Wayland terminal running a command of its own (the user has no login
# shell); an adapter may name another where foot cannot run.
[ -n "${WL_TERMINAL+x}" ] || WL_TERMINAL=(foot sleep 600)
TERMINAL_KEY="$(readlink -f "$(command -v "${WL_TERMINAL[0]}")")"

source "$HERE/../support/xvfb.sh"  # wait_for

LOGS="$(mktemp -d /tmp/quorvel-monitor-wl.XXXXXX)"
cleanup() {
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
  local pid
  for pid in "${PROGRAMS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wl_stop
  rm -rf "$LOGS"
}
trap cleanup EXIT

fail() {
  echo "monitor ($COMPOSITOR): FAILED: $*"
  echo "--- stored: $(sql "SELECT group_concat(bundle_id || ' ' || seconds, '; ') FROM foreground_usage" 2>&1)"
  for f in "$LOGS"/*.log "${WL_WORK:-/nonexistent}"/*.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  exit 1
}

rc=0
wl_start || rc=$?
[ "$rc" -eq 0 ] || exit "$rc"
# Run by the user wherever the checkout lives.
install -m 755 "$EXE" "$WL_WORK/quorvel"
EXE="$WL_WORK/quorvel"
DATA="$WL_WORK/home/.local/share/com.quorvel.app"
DB="$DATA/quorvel.sqlite"
# The user's own sqlite3, so files beside the database stay the user's.
sql() { as_user sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
seconds_of() { sql "SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE bundle_id = '$1'"; }
at_least() { [ "$(seconds_of "$1")" -ge "$2" ]; }
logged() { grep -qF -- "$2" "$LOGS/$1.log"; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# spawn LOGNAME CMD...: runs CMD as the user in the background; its own pid (not
# that of the shell around it) in SPAWNED_PID.
spawn() {
  local name="$1" pidfile="$WL_WORK/run/$1.pid"
  shift
  rm -f "$pidfile"
  as_user sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@" >"$LOGS/$name.log" 2>&1 &
  wait_for 30 test -s "$pidfile" || fail "$name did not start"
  SPAWNED_PID="$(cat "$pidfile")"
}

start_app() {  # start_app LOGNAME
  spawn "$1" env QUORVEL_LOG=info QUORVEL_LOG_STYLE=never "$EXE"
  APP_PID="$SPAWNED_PID"
  wait_for 60 logged "$1" "the window in front is read through $SOURCE" ||
    fail "the program did not read the window in front through $SOURCE"
  # Its own window is up and in front before a test program opens over it.
  wait_for 60 logged "$1" "[startup] services and tray up" || fail "the program did not start"
}
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
  APP_PID=""
}
# start_program LOGNAME CMD...: a program of the user's in the background; its pid in PROGRAM_PID.
start_program() {
  local name="$1"
  shift
  spawn "$name" "$@"
  PROGRAM_PID="$SPAWNED_PID"
  PROGRAMS+=("$PROGRAM_PID")
}

echo "monitor ($COMPOSITOR): a native Wayland program, then an XWayland one"
start_app first
start_program terminal "${WL_TERMINAL[@]}"
TERMINAL_PID=$PROGRAM_PID
wait_for 60 at_least "$TERMINAL_KEY" 4 || fail "no seconds stored for ${WL_TERMINAL[0]} (native Wayland)"
start_program xterm xterm -e sleep 600
XTERM_PID=$PROGRAM_PID
wait_for 60 at_least /usr/bin/xterm 4 || fail "no seconds stored for xterm (XWayland)"
# The terminal stopped counting once xterm came to the front: at most a write's worth later.
terminal_after="$(seconds_of "$TERMINAL_KEY")"
sleep 6
[ "$(seconds_of "$TERMINAL_KEY")" -eq "$terminal_after" ] || fail "${WL_TERMINAL[0]} went on counting behind xterm"
stop_app
kill "$TERMINAL_PID" "$XTERM_PID" 2>/dev/null || true
CREDITED="${WL_TERMINAL[0]} (native) $(seconds_of "$TERMINAL_KEY") s, xterm (XWayland) $(seconds_of /usr/bin/xterm) s"

today="$(date +%F)"
# A program that ignores SIGTERM: only the compositor's close request ends it before SIGKILL.
stubborn() { start_program "$1" bash -c 'trap "" TERM; exec gtk3-demo'; }
KEY=/usr/bin/gtk3-demo

echo "monitor ($COMPOSITOR): a used-up hard limit closes the native program through the compositor"
sql "INSERT INTO apps (bundle_id, display_name, daily_limit_minutes, block_mode, block_days_of_week)
     VALUES ('$KEY', 'Demo', 1, 'hard', 127);
     INSERT INTO usage_records (app_id, date, seconds)
     VALUES ((SELECT id FROM apps WHERE bundle_id = '$KEY'), '$today', 120)
     ON CONFLICT (app_id, date) DO UPDATE SET seconds = 120;"
start_app second
stubborn demo
DEMO_PID=$PROGRAM_PID
wait_for 60 gone "$DEMO_PID" || fail "the program over its hard limit is still running"
wait_for 10 logged second "exited gracefully after the close request" ||
  fail "the program was not closed by the compositor's close request"
stop_app

echo "monitor ($COMPOSITOR): a live schedule closes the native program through the compositor"
now=$((10#$(date +%H) * 60 + 10#$(date +%M)))
sql "UPDATE apps SET daily_limit_minutes = NULL, block_mode = 'none' WHERE bundle_id = '$KEY';
     INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, app_ids_json)
     VALUES ('Now', 1, 127, $(((now + 1440 - 60) % 1440)), $(((now + 60) % 1440)),
             '[' || (SELECT id FROM apps WHERE bundle_id = '$KEY') || ']');"
start_app third
stubborn demo2
DEMO_PID=$PROGRAM_PID
wait_for 60 gone "$DEMO_PID" || fail "the program named by a live schedule is still running"
logged third "hard-block warning for $KEY (schedule #" || fail "no schedule warning was logged"
wait_for 10 logged third "exited gracefully after the close request" ||
  fail "the program was not closed by the compositor's close request"
stop_app
echo "monitor ($COMPOSITOR): credited $CREDITED; the log named the source $SOURCE"
echo "monitor ($COMPOSITOR): passed"
