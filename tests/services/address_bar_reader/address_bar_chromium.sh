#!/usr/bin/env bash
# The Linux address-bar source and the reader against a real Chromium under
# Xvfb: a private session bus and accessibility bus, the session's
# accessibility turned on by the reader itself as reading starts, the browser
# started after that, its window made the active one, and a page from a local
# server under a www. name.
#   tests/services/address_bar_reader/address_bar_chromium.sh <quorvel_tests executable>
set -euo pipefail
TESTS="$(realpath "$1")"
WORK="$(mktemp -d /tmp/quorvel-address-bar.XXXXXX)"
XVFB_PID=""
BUS_PID=""
A11Y_PID=""
HTTP_PID=""
BROWSER_PID=""

cleanup() {
  # The browser writes its profile until it has exited: its folder goes after it.
  if [ -n "$BROWSER_PID" ]; then
    kill "$BROWSER_PID" 2>/dev/null || true
    wait_for 10 gone "$BROWSER_PID" || kill -KILL "$BROWSER_PID" 2>/dev/null || true
    wait "$BROWSER_PID" 2>/dev/null || true
  fi
  for pid in "$HTTP_PID" "$A11Y_PID" "$BUS_PID" "$XVFB_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
# Exited: no process, or one left for `wait` to reap.
gone() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ -z "$state" || "$state" == Z* ]]
}
trap cleanup EXIT

fail() {
  echo "address bar: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

command -v chromium >/dev/null || { echo "address bar: skipped (no chromium)"; exit 0; }
LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$LAUNCHER" ] || { echo "address bar: skipped (no at-spi2-core)"; exit 0; }

source "$(dirname "$0")/../../support/xvfb.sh"
start_xvfb "$WORK" 1280x900x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
  >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || fail "no session bus"
"$LAUNCHER" --launch-immediately >"$WORK/a11y.log" 2>&1 &
A11Y_PID=$!
a11y() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "$@"; }
wait_for 10 a11y org.a11y.Bus.GetAddress || fail "no accessibility bus"
# Browsers load their accessibility bridge only when accessibility is on as they
# start; here nothing but the reader turns it on.
a11y_enabled() {
  a11y org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled |
    grep -q 'boolean true'
}
! a11y_enabled || fail "accessibility was on before reading started"
QUORVEL_ATSPI_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS" \
  "$TESTS" --gtest_filter='AtspiAddressBarReaderTest.ReadingStarts*' >"$WORK/start.log" 2>&1 ||
  fail "reading did not turn accessibility on"
grep -q '\[  PASSED  \] 1 test' "$WORK/start.log" || fail "the start of reading was not run"
a11y_enabled || fail "accessibility is still off"

mkdir -p "$WORK/site"
echo '<!doctype html><title>Quorvel test page</title><p>Reading this page.</p>' \
  >"$WORK/site/page.html"
serve_folder "$WORK/site" "$WORK/port" "$WORK/http.log"
HTTP_PID=$SERVE_PID
wait_for 10 test -s "$WORK/port" || fail "no page server"
PORT="$(head -n1 "$WORK/port")"
URL="http://www.quorvel-test.example:$PORT/page.html"

SANDBOX=()
[ "$(id -u)" = 0 ] && SANDBOX=(--no-sandbox)
# /usr/bin/chromium execs the browser itself, so this is the browser's process.
# Without --force-renderer-accessibility (or a screen reader) Chromium lists its
# windows but nothing inside them.
chromium "${SANDBOX[@]}" --force-renderer-accessibility --user-data-dir="$WORK/profile" \
  --no-first-run --disable-gpu --host-resolver-rules="MAP *.quorvel-test.example 127.0.0.1" \
  "$URL" >"$WORK/chromium.log" 2>&1 &
BROWSER_PID=$!

# There is no window manager: the browser's window is made the active one by hand.
window_of_browser() {
  xdotool search --all --pid "$BROWSER_PID" --name "Quorvel test page" 2>/dev/null | head -n1
}
has_window() { [ -n "$(window_of_browser)" ]; }
wait_for 30 has_window || fail "the browser showed no window"
set_active_window "$(window_of_browser)" || fail "could not make the browser's window active"

echo "address bar: reading $URL from chromium (pid $BROWSER_PID, $DISPLAY)"
QUORVEL_ATSPI_BROWSER_PID="$BROWSER_PID" QUORVEL_ATSPI_BROWSER_URL="$URL" \
  QUORVEL_ATSPI_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS" \
  "$TESTS" --gtest_filter='AtspiAddressBar*' >"$WORK/tests.log" 2>&1 ||
  fail "the address was not read"
grep -q '\[  PASSED  \] 7 tests' "$WORK/tests.log" || fail "not every test ran"
# The focused page answers when the window is active, else the address bar.
grep -o 'UIA: URL from.*' "$WORK/tests.log" | head -n1
echo "address bar: OK"
