#!/usr/bin/env bash
# The real program credits a site's time from the browser extension's report
# alone: Chromium under Xvfb with the extension loaded and no accessibility bus
# at all, its window made the active one, a page under a www. name. The
# extension learns the program's block-page server and key from the native
# host beside the program (named in the browser profile's host manifest),
# which asks the program in the private runtime folder both share.
#   tests/services/address_bar_reader/address_bar_extension.sh <quorvel executable> <unpacked extension folder>
set -euo pipefail
EXE="$(realpath "$1")"
EXTENSION="$(realpath "$2")"
NATIVE_HOST="$(dirname "$EXE")/quorvel-native-host"
WORK="$(mktemp -d /tmp/quorvel-extension-reader.XXXXXX)"
XVFB_PID=""
HTTP_PID=""
BROWSER_PID=""
APP_PID=""

source "$(dirname "$0")/../../support/xvfb.sh"

# Exited: no process, or one left for `wait` to reap.
gone() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ -z "$state" || "$state" == Z* ]]
}
cleanup() {
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
  # The browser writes its profile until it has exited: its folder goes after it.
  if [ -n "$BROWSER_PID" ]; then
    kill "$BROWSER_PID" 2>/dev/null || true
    wait_for 10 gone "$BROWSER_PID" || kill -KILL "$BROWSER_PID" 2>/dev/null || true
  fi
  for pid in "$HTTP_PID" "$XVFB_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "extension reader: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

command -v chromium >/dev/null || { echo "extension reader: skipped (no chromium)"; exit 0; }
[ -f "$EXTENSION/manifest.json" ] || fail "no extension at $EXTENSION"
[ -x "$NATIVE_HOST" ] || fail "no native host at $NATIVE_HOST"

start_xvfb "$WORK" 1280x900x24
# No session bus: the desktop's accessibility cannot be reached, so only the
# extension can name the site.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export QUORVEL_LOG=info QUORVEL_LOG_STYLE=never
DB="$WORK/data/com.quorvel.app/quorvel.sqlite"
sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
site_seconds() { sql "SELECT COALESCE(SUM(seconds), 0) FROM site_time WHERE domain = 'reader-test.example'"; }

mkdir -p "$WORK/site"
echo '<!doctype html><title>Quorvel test page</title><p>Reading this page.</p>' >"$WORK/site/page.html"
serve_folder "$WORK/site" "$WORK/port" "$WORK/http.log"
HTTP_PID=$SERVE_PID
wait_for 10 test -s "$WORK/port" || fail "no page server"
PORT="$(head -n1 "$WORK/port")"
URL="http://www.reader-test.example:$PORT/page.html"

"$EXE" >"$WORK/app.log" 2>&1 &
APP_PID=$!
wait_for 60 grep -q "listening on 127.0.0.1:" "$WORK/app.log" || fail "the program's block-page server did not start"
SERVER_PORT="$(grep -o "listening on 127.0.0.1:[0-9]*" "$WORK/app.log" | head -n1 | cut -d: -f2)"
echo "extension reader: the program's server is on 127.0.0.1:$SERVER_PORT"

# Where Chromium reads the user's host manifests: its profile folder. The
# extension's id is fixed by the key in its manifest.
mkdir -p "$WORK/profile/NativeMessagingHosts"
cat >"$WORK/profile/NativeMessagingHosts/com.quorvel.app.json" <<EOF
{"name": "com.quorvel.app", "description": "Quorvel", "path": "$NATIVE_HOST", "type": "stdio",
 "allowed_origins": ["chrome-extension://padpfnhnkpcoglamhmineamkmogphpgg/"]}
EOF

SANDBOX=()
[ "$(id -u)" = 0 ] && SANDBOX=(--no-sandbox)
# /usr/bin/chromium execs the browser itself, so this is the browser's process.
chromium "${SANDBOX[@]}" --user-data-dir="$WORK/profile" --no-first-run --disable-gpu \
  --disable-sync --disable-background-networking --disable-component-update \
  --disable-extensions-except="$EXTENSION" --load-extension="$EXTENSION" \
  --host-resolver-rules="MAP *.reader-test.example 127.0.0.1" \
  about:blank >"$WORK/chromium.log" 2>&1 &
BROWSER_PID=$!

# The extension holds the server's event stream open once it has found it.
follows_server() {
  awk -v port="$(printf ':%04X' "$SERVER_PORT")" '$3 == "0100007F" port && $4 == "01"' /proc/net/tcp | grep -q .
}
wait_for 90 follows_server || fail "the extension never reached the program's server"
# The page opens in the running browser, as a link from elsewhere would. On a
# loaded machine Chromium can leave a tab named on its command line unloaded
# when an extension named there is still loading; that is a race of its start,
# not the extension's doing (an extension with an empty worker does it too).
chromium "${SANDBOX[@]}" --user-data-dir="$WORK/profile" "$URL" >>"$WORK/chromium.log" 2>&1 ||
  fail "could not hand the page to the running browser"

window_of_browser() {
  xdotool search --all --pid "$BROWSER_PID" --name "Quorvel test page" 2>/dev/null | head -n1
}
has_window() { [ -n "$(window_of_browser)" ]; }
wait_for 60 has_window || fail "the browser showed no window"
# There is no window manager: the window is named active and given the input
# focus by hand, which the browser reports as its window gaining focus.
set_active_window "$(window_of_browser)" || fail "could not make the browser's window active"
xdotool windowfocus --sync "$(window_of_browser)" || fail "could not focus the browser's window"

# The reader writes a site's seconds at least every 30 s while it stays in front.
echo "extension reader: $URL in front in chromium (pid $BROWSER_PID, $DISPLAY)"
wait_for 120 bash -c "[ \"\$(sqlite3 -cmd '.timeout 5000' '$DB' \"SELECT COALESCE(SUM(seconds), 0) FROM site_time WHERE domain = 'reader-test.example'\")\" -ge 20 ]" ||
  fail "no time was credited to reader-test.example (stored: $(site_seconds) s)"
echo "extension reader: $(site_seconds) s credited to reader-test.example"
stray="$(sql "SELECT COUNT(*) FROM site_time WHERE domain <> 'reader-test.example'")"
[ "$stray" = 0 ] || fail "other sites were credited: $(sql 'SELECT domain, seconds FROM site_time')"
echo "extension reader: OK"
