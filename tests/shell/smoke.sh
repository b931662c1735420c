#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: the window opens with the web
# interface, which reads its theme from the backend and, on a first run, shows
# the welcome over its pages' navigation; a second launch hands over and exits 0
# while the first brings its window back; the page's local storage survives a
# restart; and a start at log-on keeps the window hidden until asked for. Every
# wait is bounded.
#   tests/shell/smoke.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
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
source "$(dirname "$0")/../support/app.sh"
start_xvfb "$WORK" 1600x1000x24
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1
export QUORVEL_LOG=info,shell=debug QUORVEL_LOG_STYLE=never

window_id() { xdotool search --onlyvisible --name '^Quorvel$' | head -n1; }
window_shown() { [ -n "$(window_id)" ]; }

echo "smoke: first launch on $DISPLAY"
start_app first
wait_for 60 window_shown || fail "no visible window titled Quorvel"
# Named by the identifier, so desktops match it to the installed menu entry.
wm_class="$(timeout 10 xprop -id "$(window_id)" WM_CLASS)" || fail "xprop could not read the window"
[ "$wm_class" = 'WM_CLASS(STRING) = "com.quorvel.app", "com.quorvel.app"' ] ||
  fail "the window's $wm_class"
# The sidebar with its start button, once the theme has been read and the splash is gone.
shows_interface() { grep -F -- "[probe] page text at " "$WORK/$1.log" | grep -F "Start 25-minute focus" | grep -qF "Insights"; }
wait_for 60 shows_interface first || fail "the interface's navigation never showed"
# A first run: the welcome lies over everything.
shows_welcome() { grep -F -- "[probe] page text at " "$WORK/first.log" | grep -F "Hi, I'm Quorvel." | grep -qF "Step 1 of 4"; }
wait_for 20 shows_welcome || fail "the first run did not show the welcome"
wait_for 20 logged first "[bridge] get_setting answered (ok)" || fail "the page did not read its theme"
logged first "[probe] stored theme: null" || fail "local storage did not start empty"
# Dark by default: the welcome's top left corner is --surface-0.
sleep 1  # the splash's fade
import -window root "$WORK/screen.png"
colour="$(convert "$WORK/screen.png" -format '%[pixel:p{5,5}]' info:)"
[[ "$colour" == "srgb(14,16,20)" ]] || fail "the window's corner is $colour, not the dark welcome"
[ -z "${QUORVEL_SHOTS:-}" ] || cp "$WORK/screen.png" "$QUORVEL_SHOTS/window.png"

echo "smoke: second launch while the window is hidden"
xdotool windowunmap --sync "$(window_id)"
wait_for 10 bash -c '! xdotool search --onlyvisible --name "^Quorvel$" | grep -q .' ||
  fail "the window could not be hidden"
set +e
timeout 30 "$EXE" >"$WORK/second.log" 2>&1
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
wait_for 60 logged third "[probe] stored theme: dark" ||
  fail "local storage did not survive the restart"
stop_app

echo "smoke: a start at log-on stays in the background"
"$EXE" --autostart >"$WORK/autostart.log" 2>&1 &
APP_PID=$!
wait_for 60 logged autostart "[probe] page text at " || fail "the hidden window's page did not load"
logged autostart "[shell] started at log-on; the window stays hidden" || fail "the start at log-on was not seen"
! window_shown || fail "a start at log-on showed the window"
timeout 30 "$EXE" >"$WORK/fourth.log" 2>&1 || fail "the launch after a start at log-on failed"
wait_for 20 window_shown || fail "asking for the window after a start at log-on did not show it"
stop_app
echo "smoke: passed"
