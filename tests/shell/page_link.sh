#!/usr/bin/env bash
# Links to the program (`quorvel://<page>`, the block page's "Quorvel → Websites")
# under Xvfb: a start with a link opens the window on that page; a second launch
# with one, handed over to the running instance, shows that page; a link to no
# page of the window, or to the web view's own origin, only shows the window;
# and the built menu entry, under a private XDG data folder, is the desktop's
# handler of the scheme, so xdg-open of the block page's link reaches the
# program. Every wait is bounded.
#   tests/shell/page_link.sh <path to the GUI quorvel executable> [<built menu entry>]
set -euo pipefail
EXE="$(realpath "$1")"
ENTRY="$(realpath "${2:-$(dirname "$1")/../data/com.quorvel.app.desktop}")"
WORK="$(mktemp -d /tmp/quorvel-page-link.XXXXXX)"
XVFB_PID=""
APP_PID=""

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "page_link: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
start_xvfb "$WORK" 1600x1000x24
mkdir -p "$WORK/home" "$WORK/cache"
export HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache"
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_WEBVIEW_PROBE_SECONDS=600
export QUORVEL_LOG=info,shell=debug QUORVEL_LOG_STYLE=never

# The page's visible text, as the probe logged it last.
page_text() { grep -F -- "[probe] page text at " "$WORK/first.log" | tail -n1; }
# Each page's own heading; the pages not shown are not in the visible text.
shows() { page_text | grep -qF -- "$1"; }
shows_only() {
  local text
  text="$(page_text)"
  grep -qF -- "$1" <<<"$text" || return 1
  local other
  for other in "Websites you visit" "Make Quorvel yours" "Apps you use"; do
    [ "$other" = "$1" ] && continue
    if grep -qF -- "$other" <<<"$text"; then return 1; fi
  done
}
handed_over() { [ "$(grep -cF "[single-instance] a second launch was handed over" "$WORK/first.log")" -ge "$1" ]; }
# launch_again LOGNAME ARGS...: a second launch that hands over and ends.
launch_again() {
  local name="$1"
  shift
  set +e
  timeout 30 "$EXE" "$@" >"$WORK/$name.log" 2>&1
  local rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "the launch '$name' exited with $rc"
  logged "$name" "[single-instance] handed over to the running instance" ||
    fail "the launch '$name' did not hand over"
}

echo "page_link: a start with a link opens the window on its page"
"$EXE" quorvel://websites >"$WORK/first.log" 2>&1 &
APP_PID=$!
wait_for 60 window_shown || fail "no visible window titled Quorvel"
wait_for 60 shows_only "Websites you visit" || fail "the start did not open the Websites page"

echo "page_link: a second launch with a link shows its page"
launch_again second quorvel://settings
wait_for 20 shows_only "Make Quorvel yours" || fail "the Settings page was not shown"
logged first "[single-instance] the launch opens the page settings" || fail "the hand-over named no page"

echo "page_link: links to no page of the window only bring it back"
xdotool windowunmap --sync "$(main_window)"
wait_for 10 window_hidden || fail "the window could not be hidden"
launch_again third quorvel://localhost/index.html
wait_for 20 handed_over 2 || fail "the running instance heard nothing"
wait_for 20 window_shown || fail "the window did not come back"
launch_again fourth "QUORVEL://nowhere"
wait_for 20 handed_over 3 || fail "the running instance heard nothing"
# Handed over in order: once the next link's page shows, these two have been
# handled, and neither opened a page nor moved the web view.
launch_again fifth quorvel://Apps/
wait_for 20 shows_only "Apps you use" || fail "the Apps page was not shown"
if grep -F "[single-instance] the launch opens the page" "$WORK/first.log" | grep -qvE "page (settings|apps)$"; then
  fail "a link to no page opened one"
fi
if logged first "navigation to"; then fail "the web view was sent elsewhere"; fi
[ "$(grep -cF "[probe] stored theme:" "$WORK/first.log")" -eq 1 ] || fail "the page was loaded again"

echo "page_link: the menu entry handles the scheme; xdg-open reaches the program"
if ! command -v xdg-open >/dev/null || ! command -v update-desktop-database >/dev/null; then
  echo "page_link: xdg-open or update-desktop-database missing; the handler is not checked"
else
  apps="$XDG_DATA_HOME/applications"
  mkdir -p "$apps"
  grep -qxF "MimeType=x-scheme-handler/quorvel;" "$ENTRY" || fail "the menu entry names no scheme"
  grep -qE '^Exec=[^ ]+ %u$' "$ENTRY" || fail "the menu entry's command takes no link"
  # The entry as built, with the program under test in place of the installed one.
  sed "s|^Exec=[^ ]*|Exec=$EXE|" "$ENTRY" >"$apps/com.quorvel.app.desktop"
  update-desktop-database "$apps"
  handler="$(env -u XDG_CURRENT_DESKTOP XDG_DATA_DIRS="$XDG_DATA_HOME" xdg-mime query default x-scheme-handler/quorvel)"
  [ "$handler" = "com.quorvel.app.desktop" ] || fail "the scheme's handler is '$handler'"
  timeout 30 env -u XDG_CURRENT_DESKTOP XDG_DATA_DIRS="$XDG_DATA_HOME" xdg-open quorvel://websites \
    >"$WORK/xdg-open.log" 2>&1 || fail "xdg-open failed"
  wait_for 20 shows_only "Websites you visit" || fail "xdg-open's link did not show the Websites page"
fi

stop_app
echo "page_link: passed"
