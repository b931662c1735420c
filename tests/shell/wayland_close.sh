#!/usr/bin/env bash
# The real window as a Wayland client of a headless sway: it starts without a
# toolkit critical (the tray's stand-in icon, which only an X11 tray can hold,
# once printed a Gtk-CRITICAL at every Wayland start); the compositor's close
# hides it while the program goes on, the first close's notice opening in a
# window of its own (no notification service runs on this bus); and a second
# launch shows it again. Exits 77 when sway cannot run here. Every wait is bounded.
#   tests/shell/wayland_close.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
LOGS="$(mktemp -d /tmp/quorvel-wayland-close.XXXXXX)"
BUS_PID=""
APP_PID=""

source "$(dirname "$0")/../support/sway.sh"

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$LOGS"
  sway_stop || true
}
trap cleanup EXIT

fail() {
  echo "wayland_close: FAILED: $*"
  for f in "$LOGS"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

sway_start
install -m 755 "$EXE" "$SWAY_WORK/quorvel"
EXE="$SWAY_WORK/quorvel"

# A session bus of the user's own, as a desktop has: the tray's indicator finds it,
# and no status-notifier watcher nor notification service on it.
"${SWAY_AS_USER[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$LOGS/bus-address" >"$LOGS/bus.log" 2>&1 &
BUS_PID=$!
sway_wait_for 10 test -s "$LOGS/bus-address" || fail "the session bus did not start"
BUS="$(head -n1 "$LOGS/bus-address")"

logged() { grep -qF -- "$2" "$LOGS/$1.log"; }
running() { kill -0 "$APP_PID" 2>/dev/null; }
# The compositor's ids of the program's windows, in the order it lists them.
views() {
  sway_as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
    if node.get("app_id") == "com.quorvel.app":
        yield str(node["id"])
print(" ".join(walk(json.load(sys.stdin))))'
}
has_views() { [ "$(views | wc -w)" -eq "$1" ]; }
listed() { [[ " $(views) " == *" $1 "* ]]; }
gone() { ! listed "$1"; }
close_view() { sway_as_user swaymsg "[con_id=$1] kill" >/dev/null; }

echo "wayland_close: the window opens, and the toolkit says nothing is wrong"
"${SWAY_AS_USER[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" QUORVEL_LOG=info QUORVEL_LOG_STYLE=never \
  "$EXE" >"$LOGS/first.log" 2>&1 &
APP_PID=$!
sway_wait_for 60 has_views 1 || fail "the window never reached the compositor"
main="$(views)"
sway_wait_for 60 logged first "[startup] services and tray up" || fail "the tray was not built"

echo "wayland_close: the compositor's close hides the window; the program goes on"
close_view "$main"
sway_wait_for 20 gone "$main" || fail "the window is still there after the close"
sway_wait_for 20 logged first "[shell] the window was closed; Quorvel keeps running in the background" ||
  fail "the close was not seen"
running || fail "the program ended on a close"
sway_wait_for 20 logged first "the notice opens in a window of its own" || fail "the first close told nothing"
sway_wait_for 20 has_views 1 || fail "no window of the notice's own"
notice="$(views)"
close_view "$notice"
sway_wait_for 20 gone "$notice" || fail "the notice's window did not close"
running || fail "closing the notice's window ended the program"

echo "wayland_close: a second launch shows the window again"
"${SWAY_AS_USER[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" QUORVEL_LOG=info QUORVEL_LOG_STYLE=never \
  timeout 30 "$EXE" >"$LOGS/second.log" 2>&1 || fail "the second launch exited with $?"
logged second "[single-instance] handed over to the running instance" || fail "the second launch did not hand over"
sway_wait_for 20 has_views 1 || fail "the window did not come back"
running || fail "the program ended"

if grep -n -- "-CRITICAL \*\*" "$LOGS/first.log"; then fail "the toolkit printed a critical"; fi
# The web view's helper processes outlive the program by a moment; the session's
# folders go once they are gone too.
helpers="$(ps --ppid "$APP_PID" -o pid= || true)"
kill "$APP_PID"
sway_wait_for 20 sway_process_ended "$APP_PID" || fail "the program did not end when asked"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
for pid in $helpers; do
  sway_wait_for 20 sway_process_ended "$pid" || kill -9 "$pid" 2>/dev/null || true
done
echo "wayland_close: passed"
