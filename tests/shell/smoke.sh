#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: the window opens with the page,
# the page gets a command answered, a second launch hands over and exits 0
# while the first brings its window back, and the page's local storage
# survives a restart. Every wait is bounded.
#   tests/shell/smoke.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
# The version the page must be told: the one written in the project() line.
VERSION="$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
[ -n "$VERSION" ] || { echo "smoke: no version in CMakeLists.txt"; exit 1; }
WORK="$(mktemp -d /tmp/quorvel-smoke.XXXXXX)"
XVFB_PID=""
APP_PID=""

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "smoke: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$WORK" 1600x1000x24
export QUORVEL_WEBVIEW_CONSOLE=1
export QUORVEL_LOG=info,shell=debug QUORVEL_LOG_STYLE=never

start_app() {  # start_app LOGNAME
  "$EXE" >"$WORK/$1.log" 2>&1 &
  APP_PID=$!
}
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
  APP_PID=""
}
logged() { grep -qF -- "$2" "$WORK/$1.log"; }
window_id() { xdotool search --onlyvisible --name '^Quorvel$' | head -n1; }
window_shown() { [ -n "$(window_id)" ]; }

echo "smoke: first launch on $DISPLAY"
start_app first
wait_for 60 window_shown || fail "no visible window titled Quorvel"
wait_for 60 logged first "[boot] get_app_version answered: $VERSION" ||
  fail "the page got no answer to get_app_version"
logged first "[bridge] get_app_version answered (ok)" || fail "the bridge did not log the call"
logged first "[boot] launches in local storage: 1" || fail "local storage did not start empty"
# Before the page or behind it, the window shows the dark background.
import -window root "$WORK/screen.png"
colour="$(convert "$WORK/screen.png" -format '%[pixel:p{5,5}]' info:)"
[[ "$colour" == "srgb(10,11,14)" ]] || fail "the window's corner is $colour, not #0A0B0E"

echo "smoke: second launch while the window is hidden"
xdotool windowunmap --sync "$(window_id)"
wait_for 10 bash -c '! xdotool search --onlyvisible --name "^Quorvel$" | grep -q .' ||
  fail "the window could not be hidden"
set +e
timeout 30 "$EXE" --whatever >"$WORK/second.log" 2>&1
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the second launch exited with $rc"
logged second "[single-instance] handed over to the running instance" ||
  fail "the second launch did not hand over"
wait_for 20 logged first "[single-instance] a second launch was handed over" ||
  fail "the first instance heard nothing"
wait_for 20 window_shown || fail "the first instance did not bring its window back"
[ "$(xdotool search --onlyvisible --name '^Quorvel$' | wc -l)" -eq 1 ] || fail "a second window opened"

echo "smoke: restart keeps the page's local storage"
sleep 1  # let the web view's storage reach the disk
stop_app
start_app third
wait_for 60 logged third "[boot] launches in local storage: 2" ||
  fail "local storage did not survive the restart"
stop_app
echo "smoke: passed"
