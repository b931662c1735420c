#!/usr/bin/env bash
# A second launch brings the window to the front under a real headless sway:
# with the window open but behind another one in a tabbed layout, launching
# the program again from a terminal (no activation token in its environment)
# leaves Quorvel's view focused, and so does it when the window was closed to
# the background first. Exits 77 when sway cannot run here. Every wait is bounded.
#   tests/shell/sway_raise.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
LOGS="$(mktemp -d /tmp/quorvel-sway-raise.XXXXXX)"
BUS_PID=""
APP_PID=""
OTHER_PID=""

source "$(dirname "$0")/../support/sway.sh"

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$OTHER_PID" ] && kill "$OTHER_PID" 2>/dev/null || true
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$LOGS"
  sway_stop || true
}
trap cleanup EXIT

fail() {
  echo "sway_raise: FAILED: $*"
  for f in "$LOGS"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  echo "--- the compositor's tree"
  sway_as_user swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node, depth=0):
    print("  " * depth, node.get("type"), node.get("layout"), node.get("app_id"),
          repr(node.get("name")), "focused" if node.get("focused") else "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child, depth + 1)
walk(json.load(sys.stdin))' || true
  exit 1
}

command -v foot >/dev/null || sway_skip "foot is not installed (scripts/setup installs it)"
sway_start
install -m 755 "$EXE" "$SWAY_WORK/quorvel"
EXE="$SWAY_WORK/quorvel"

"${SWAY_AS_USER[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$LOGS/bus-address" >"$LOGS/bus.log" 2>&1 &
BUS_PID=$!
sway_wait_for 10 test -s "$LOGS/bus-address" || fail "the session bus did not start"
BUS="$(head -n1 "$LOGS/bus-address")"

logged() { grep -qF -- "$2" "$LOGS/$1.log"; }
running() { kill -0 "$APP_PID" 2>/dev/null; }
# "<app_id> <focused>" for each view, in the compositor's order.
views() {
  sway_as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
    if node.get("type") in ("con", "floating_con") and not node.get("nodes"):
        yield "%s %s" % (node.get("app_id"), "yes" if node.get("focused") else "no")
print("\n".join(walk(json.load(sys.stdin))))'
}
focused_app() { views | sed -n 's/ yes$//p'; }
focused_is() { [ "$(focused_app)" = "$1" ]; }
has_view() { views | grep -q "^$1 "; }
no_view() { ! has_view "$1"; }
# Launches the program again, as a terminal would: the session's variables and
# no activation token. It must hand over and end.
launch_again() {
  "${SWAY_AS_USER[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" QUORVEL_LOG=info QUORVEL_LOG_STYLE=never \
    timeout 30 "$EXE" >"$LOGS/$1.log" 2>&1 || fail "the launch '$1' exited with $?"
  logged "$1" "[single-instance] handed over to the running instance" ||
    fail "the launch '$1' did not hand over"
}

echo "sway_raise: the window opens in a tabbed workspace"
"${SWAY_AS_USER[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" QUORVEL_LOG=info,shell=debug \
  QUORVEL_LOG_STYLE=never "$EXE" >"$LOGS/first.log" 2>&1 &
APP_PID=$!
sway_wait_for 60 has_view com.quorvel.app || fail "the window never reached the compositor"
sway_wait_for 60 logged first "[startup] services and tray up" || fail "the start never finished"
sway_as_user swaymsg layout tabbed >/dev/null || fail "the layout could not be made tabbed"

echo "sway_raise: another window takes the front tab"
"${SWAY_AS_USER[@]}" foot --app-id=quorvel-test-other sleep 600 >"$LOGS/other.log" 2>&1 &
OTHER_PID=$!
sway_wait_for 30 focused_is quorvel-test-other || fail "the other window did not take the front"
[ "$(sway_as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("layout") == "tabbed":
        yield {c.get("app_id") for c in node.get("nodes", [])}
    for child in node.get("nodes", []):
        yield from walk(child)
print(any(ids >= {"com.quorvel.app", "quorvel-test-other"} for ids in walk(json.load(sys.stdin))))')" = True ] ||
  fail "the two windows are not tabs of one container"
# The window stays behind on its own: nothing brings it forward but a launch.
sleep 1
focused_is quorvel-test-other || fail "the other window lost the front by itself"

echo "sway_raise: a second launch brings Quorvel to the front"
launch_again second
sway_wait_for 20 focused_is com.quorvel.app || fail "Quorvel's view is not focused after a second launch"
running || fail "the program ended"

echo "sway_raise: again once the other window has the front back"
sway_as_user swaymsg '[app_id="quorvel-test-other"] focus' >/dev/null
sway_wait_for 10 focused_is quorvel-test-other || fail "the other window could not be focused"
launch_again third
sway_wait_for 20 focused_is com.quorvel.app || fail "Quorvel's view is not focused after a third launch"

echo "sway_raise: a window closed to the background comes back in front"
sway_as_user swaymsg '[app_id="com.quorvel.app"] kill' >/dev/null
sway_wait_for 20 logged first "[shell] the window was closed; Quorvel keeps running in the background" ||
  fail "the close was not seen"
# The first close's notice may open in a window of its own; it goes too.
sway_wait_for 20 logged first "the notice opens in a window of its own" || fail "the first close told nothing"
sway_wait_for 20 has_view com.quorvel.app || fail "no notice window"
sway_as_user swaymsg '[app_id="com.quorvel.app"] kill' >/dev/null
sway_wait_for 20 no_view com.quorvel.app ||
  fail "the notice's window did not close"
sway_wait_for 10 focused_is quorvel-test-other || fail "the other window is not in front"
launch_again fourth
sway_wait_for 20 focused_is com.quorvel.app || fail "the shown window is not focused"
running || fail "the program ended"
echo "sway_raise: passed"
