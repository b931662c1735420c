#!/usr/bin/env bash
# The tray icon reaches the panel: on a private session bus, a status-notifier
# watcher that records each item registered with it sees the program's item
# once, whether the watcher starts before the program or after it. Every wait
# is bounded.
#   tests/shell/tray.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
WORK="$(mktemp -d /tmp/quorvel-tray.XXXXXX)"
XVFB_PID=""
BUS_PID=""
APP_PID=""
WATCHER_PID=""
# Debian's interpreter, which has the GObject bindings.
PYTHON=/usr/bin/python3

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$WATCHER_PID" ] && kill "$WATCHER_PID" 2>/dev/null || true
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "tray: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

"$PYTHON" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
  fail "$PYTHON has no GObject bindings (python3-gi)"

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
start_xvfb "$WORK" 1280x800x24
export QUORVEL_LOG=info,shell=debug QUORVEL_LOG_STYLE=never

# The session bus of this run alone.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus-address" \
  >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
wait_for 10 test -s "$WORK/bus-address" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")"

# A watcher as a panel runs it: it owns the watcher's name and prints one line
# per item registered with it.
start_watcher() {  # start_watcher LOGNAME
  "$PYTHON" "$(dirname "$0")/../support/fake_status_watcher.py" >"$WORK/$1.log" 2>&1 &
  WATCHER_PID=$!
  wait_for 10 grep -q '^watching' "$WORK/$1.log" || fail "the watcher did not take its name"
}
stop_watcher() {
  kill "$WATCHER_PID" 2>/dev/null || true
  wait "$WATCHER_PID" 2>/dev/null || true
  WATCHER_PID=""
}
registrations() { grep -c "^registered .*/quorvel_main\$" "$WORK/$1.log" || true; }
# Once a watcher is there, the program registers the item if the indicator did
# not, and says which way it went.
settled() {
  logged "$1" "[tray] the indicator registered the tray icon itself" ||
    logged "$1" "[tray] registered the tray icon with the status-notifier watcher"
}
by_whom() {
  if logged "$1" "[tray] registered the tray icon with the status-notifier watcher"; then
    echo "tray:   registered by the program (the indicator did not)"
  else
    echo "tray:   registered by the indicator"
  fi
}

# The indicator registers by itself in some starts and not in others (a race
# inside it), so several starts with the watcher first are likely to see both
# ways; each prints which it was.
for run in 1 2 3 4 5 6 7 8; do
  echo "tray: watcher before the program (start $run)"
  start_watcher "watcher-before-$run"
  start_app "before-$run"
  wait_for 60 logged "before-$run" "[startup] services and tray up" || fail "the tray was not built"
  wait_for 30 settled "before-$run" || fail "the program never settled the registration"
  n="$(registrations "watcher-before-$run")"
  [ "$n" -eq 1 ] || fail "the item was registered $n times, not once"
  by_whom "before-$run"
  stop_app
  stop_watcher
done

for run in 1 2; do
  echo "tray: watcher after the program (start $run)"
  start_app "after-$run"
  wait_for 60 logged "after-$run" "[startup] services and tray up" || fail "the tray was not built"
  start_watcher "watcher-after-$run"
  wait_for 30 settled "after-$run" || fail "the program never settled the registration"
  n="$(registrations "watcher-after-$run")"
  [ "$n" -eq 1 ] || fail "the item was registered $n times, not once"
  by_whom "after-$run"
  echo "tray: the watcher restarts"
  stop_watcher
  start_watcher "watcher-again-$run"
  again() { [ "$(registrations "watcher-again-$run")" -ge 1 ]; }
  wait_for 30 again || fail "a restarted watcher never got the item"
  stop_watcher
  stop_app
done
echo "tray: passed"
