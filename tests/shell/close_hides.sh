#!/usr/bin/env bash
# Closing the real window under Xvfb: the window manager's close (a WM_DELETE_WINDOW
# message, as a window manager sends for the close button) hides the window while
# the program goes on crediting foreground time; the first close ever sends one
# desktop notification saying how to quit (remembered in the database, so not again,
# not even after a restart); a second launch shows the window again; Ctrl+Q asks and
# then ends the program. With no notification service the notice opens in a message
# window of its own. Quit is reached both ways a user has: Ctrl+Q over the first run's
# welcome, and the menu at the foot of the sidebar. Every wait is bounded.
#   tests/shell/close_hides.sh <quorvel executable> <x11_focus_window executable>
set -euo pipefail
EXE="$(realpath "$1")"
WINDOW_EXE="$(realpath "$2")"
WORK="$(mktemp -d /tmp/quorvel-close.XXXXXX)"
XVFB_PID=""
BUS_PID=""
NOTIFY_PID=""
APP_PID=""
WIN_PID=""
# Debian's interpreter, which has the GObject bindings.
PYTHON=/usr/bin/python3

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$WIN_PID" ] && kill "$WIN_PID" 2>/dev/null || true
  [ -n "$NOTIFY_PID" ] && kill "$NOTIFY_PID" 2>/dev/null || true
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "close_hides: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

"$PYTHON" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
  fail "$PYTHON has no GObject bindings (python3-gi)"

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
start_xvfb "$WORK" 1280x900x24
# The page's text is watched for the whole run, not only its first half minute.
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_WEBVIEW_PROBE_SECONDS=600
export QUORVEL_LOG=info QUORVEL_LOG_STYLE=never
DB="$WORK/data/com.quorvel.app/quorvel.sqlite"

# The session bus of this run alone: the notices go to the server below, or to nobody.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus-address" \
  >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
wait_for 10 test -s "$WORK/bus-address" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")"

# A notification server as a desktop runs it: one line per notice it is sent.
start_notification_server() {
  "$PYTHON" "$(dirname "$0")/../support/fake_notifications.py" >"$WORK/notices.log" 2>&1 &
  NOTIFY_PID=$!
  wait_for 10 grep -q '^serving' "$WORK/notices.log" || fail "the notification server did not take its name"
}
stop_notification_server() {
  kill "$NOTIFY_PID" 2>/dev/null || true
  wait "$NOTIFY_PID" 2>/dev/null || true
  NOTIFY_PID=""
}
notices() { grep -c '^notice ' "$WORK/notices.log" || true; }

# What a window manager sends for the close button: WM_PROTOCOLS with WM_DELETE_WINDOW.
ask_to_close() {
  "$PYTHON" -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
window = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = window
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XCloseDisplay(d)' "$1"
}

sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
# Foreground seconds of the test window, keyed by its path in lower case.
FOCUS_APP="$WORK/apps/focusapp"
mkdir -p "$WORK/apps"
cp "$WINDOW_EXE" "$FOCUS_APP"
seconds_stored() { sql "SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE bundle_id = '${FOCUS_APP,,}'"; }
at_least() { [ "$(seconds_stored)" -ge "$1" ]; }
notice_remembered() { [ "$(sql "SELECT value FROM app_settings WHERE key = 'background_notice_shown'")" = true ]; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep -qF 'Map State: IsViewable'; }
not_viewable() { ! viewable "$1"; }
running() { kill -0 "$APP_PID" 2>/dev/null; }
page_shows() { grep -F -- "[probe] page text at " "$WORK/$1.log" | grep -qF -- "$2"; }
# Closes the shown window and waits until it is hidden, the program still there.
close_window() {
  local id
  id="$(main_window)"
  [ -n "$id" ] || fail "no window to close"
  ask_to_close "$id"
  wait_for 20 not_viewable "$id" || fail "the window is still shown after the close"
  CLOSED="$id"
  wait_for 20 logged "$1" "[shell] the window was closed; Quorvel keeps running in the background" ||
    fail "the close was not seen"
  running || fail "the program ended on a close"
}
# A second launch hands over to the running program, which shows its window.
launch_again() {
  timeout 30 "$EXE" >"$WORK/$1.log" 2>&1 || fail "the second launch exited with $?"
  logged "$1" "[single-instance] handed over to the running instance" || fail "the second launch did not hand over"
  wait_for 20 window_shown || fail "the window did not come back"
}
# There is no window manager: give the window the keyboard, then press KEY.
focus_window() { timeout 5 xdotool windowfocus --sync "$(main_window)"; }
press() {
  wait_for 20 focus_window || fail "the window could not be focused"
  xdotool key --clearmodifiers "$1"
}
# The centre of a sidebar button, from the page's own report of where its buttons are.
target() {
  grep -F "[probe] targets at " "$WORK/$1.log" | tail -n1 | tr '|' '\n' |
    sed -n "s/^$2@\([0-9]*\),\([0-9]*\)\$/\1 \2/p"
}
shoot() { [ -z "${QUORVEL_SHOTS:-}" ] || { sleep 1; import -window root "$QUORVEL_SHOTS/$1.png"; }; }
# Confirms the quit dialog from the keyboard (its focus starts on Keep running; the
# next button quits) and waits for the program to end with 0.
confirm_quit() {
  press Tab
  press Return
  timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end after confirming Quit"
  local rc=0
  wait "$APP_PID" || rc=$?
  APP_PID=""
  [ "$rc" -eq 0 ] || fail "the program ended with $rc"
  logged "$1" "[quit] asked from the window; tracking and enforcement stop" || fail "the quit was not logged"
}

start_notification_server
echo "close_hides: a close hides the window, and time is still credited ($DISPLAY)"
start_app first
wait_for 60 window_shown || fail "no visible window titled Quorvel"
wait_for 60 logged first "[startup] services and tray up" || fail "the services did not start"
"$FOCUS_APP" "Focus app" >"$WORK/window.log" 2>&1 &
WIN_PID=$!
wait_for 10 grep -q '^window ' "$WORK/window.log" || fail "the test window did not start"
wait_for 60 at_least 1 || fail "no foreground seconds stored before the close"
close_window first
wait_for 20 logged first "[shell] told the user that Quorvel keeps running in the background" ||
  fail "the first close told nothing"
[ "$(notices)" -eq 1 ] || fail "$(notices) notices on the first close, not one"
notice="$(grep '^notice ' "$WORK/notices.log")"
[[ "$notice" == "notice com.quorvel.app | Quorvel is still running | "*"Ctrl+Q"*"| com.quorvel.app" ]] ||
  fail "the notice reads: $notice"
wait_for 10 notice_remembered || fail "the notice was not remembered in the database"
hidden_at="$(seconds_stored)"
wait_for 60 at_least $((hidden_at + 6)) || fail "no time credited while the window was hidden ($hidden_at s)"
window_hidden || fail "the window showed again by itself"

echo "close_hides: a second launch shows it; the next close tells nothing more"
launch_again second
close_window first
sleep 2  # a second notice would have been sent by now
[ "$(notices)" -eq 1 ] || fail "a second close sent another notice"

echo "close_hides: Ctrl+Q over the welcome asks, and confirming ends the program"
launch_again third
press ctrl+q
wait_for 20 page_shows first "Quit Quorvel?" || fail "Ctrl+Q did not ask"
running || fail "Ctrl+Q quit without asking"
shoot quit_dialog_over_welcome
confirm_quit first

echo "close_hides: after a restart the first close stays quiet"
# Past the welcome this time, so the sidebar is there.
sql "INSERT INTO app_settings (key, value) VALUES ('onboarding_completed', 'true'), ('onboarding_step', 'done')
     ON CONFLICT (key) DO UPDATE SET value = excluded.value"
start_app again
wait_for 60 window_shown || fail "no window after the restart"
wait_for 60 logged again "[startup] services and tray up" || fail "the services did not start again"
close_window again
sleep 2
[ "$(notices)" -eq 1 ] || fail "the restarted program sent the notice again"

echo "close_hides: Quit Quorvel in the sidebar's menu asks, and confirming ends the program"
launch_again fourth
wait_for 20 page_shows again "Start 25-minute focus" || fail "the sidebar never showed"
menu_at="$(target again Menu)"
[ -n "$menu_at" ] || fail "the sidebar has no Menu button"
wait_for 20 focus_window || fail "the window could not be focused"
# shellcheck disable=SC2086
xdotool mousemove --window "$(main_window)" $menu_at click 1
wait_for 20 page_shows again "Quit Quorvel…" || fail "the menu did not open"
shoot sidebar_menu
press Down
press Return
wait_for 20 page_shows again "Quit Quorvel?" || fail "the menu's Quit did not ask"
running || fail "the menu's Quit quit without asking"
shoot quit_dialog
confirm_quit again

echo "close_hides: with no notification service, a message window tells instead"
stop_notification_server
sql "DELETE FROM app_settings WHERE key = 'background_notice_shown'"
start_app fallback
wait_for 60 window_shown || fail "no window for the run without notifications"
wait_for 60 logged fallback "[startup] services and tray up" || fail "the services did not start"
close_window fallback
# The main window is hidden: a window titled Quorvel now is the message window.
wait_for 20 window_shown || fail "no message window opened"
[ "$(main_window)" != "$CLOSED" ] || fail "the main window showed again"
timeout 10 xprop -id "$(main_window)" _NET_WM_WINDOW_TYPE | grep -qF _NET_WM_WINDOW_TYPE_DIALOG ||
  fail "the window shown is not a message window"
logged fallback "the notice opens in a window of its own" || fail "the fallback was not logged"
wait_for 10 notice_remembered || fail "the notice shown in a window was not remembered"
shoot close_notice_window
press Return
wait_for 20 window_hidden || fail "the message window did not close"
running || fail "closing the message window ended the program"
stop_app
echo "close_hides: passed"
