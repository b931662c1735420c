#!/usr/bin/env bash
# Quitting the real program while a lock is in force, under Xvfb with a private
# session bus, a notification server and a status-notifier watcher as a desktop
# runs them (in mount and network namespaces of its own, /etc a private overlay):
# a locked focus session stored before the start holds a start-at-log-in entry
# that the user never asked for; Ctrl+Q asks in the lock's words and its "Hide
# Quorvel" hides the window while the program goes on; the tray's Quit does the
# same and sends a desktop notice in the same words. Once the lock has ended the
# entry is gone and the tray's Quit ends the program. Every wait is bounded.
#   tests/shell/quit_locked.sh <quorvel executable>
# Needs root for the namespaces (exits 77 otherwise). QUORVEL_QUIT_LOCK_SECONDS sets
# how long the lock runs from its storing (default 100).
set -euo pipefail
say() { echo "quit locked: $*"; }

if [ -z "${QUORVEL_QUIT_NS:-}" ]; then
  EXE="$(realpath "${1:?usage: quit_locked.sh <quorvel executable>}")"
  if [ "$(id -u)" -ne 0 ]; then
    say "skipped: the private mounts need root"
    exit 77
  fi
  for tool in unshare mount ip Xvfb sqlite3 jq xdotool dbus-daemon; do
    command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup)"; exit 1; }
  done
  exec env QUORVEL_QUIT_NS=1 unshare --mount --net --propagation private "$0" "$EXE"
fi
EXE="$1"
WORK="$(mktemp -d /tmp/quorvel-quit-locked.XXXXXX)"
XVFB_PID=""
BUS_PID=""
NOTIFY_PID=""
WATCHER_PID=""
APP_PID=""
# Debian's interpreter, which has the GObject bindings.
PYTHON=/usr/bin/python3

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
source "$(dirname "$0")/../support/private_etc.sh"

cleanup() {
  set +e
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  for pid in "$WATCHER_PID" "$NOTIFY_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  # Xvfb's socket and lock are in the machine's /tmp: it removes them itself.
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  umount /tmp/.X11-unix /etc/hosts /etc "$WORK/etc" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

fail() {
  say "FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

"$PYTHON" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
  fail "$PYTHON has no GObject bindings (python3-gi)"

# The program blocks through the hosts file: whatever a lock makes it write stays here.
ip link set lo up
private_hosts_file "$WORK"
# A display of the same number elsewhere has its socket file in the machine's folder.
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

start_xvfb "$WORK" 1280x900x24
mkdir -p "$WORK/home"
export HOME="$WORK/home" NO_AT_BRIDGE=1
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_WEBVIEW_PROBE_SECONDS=600
export QUORVEL_LOG=info QUORVEL_LOG_STYLE=never
DB="$XDG_DATA_HOME/com.quorvel.app/quorvel.sqlite"
sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
LOCK_SECONDS="${QUORVEL_QUIT_LOCK_SECONDS:-100}"

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus-address" \
  >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
wait_for 10 test -s "$WORK/bus-address" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")"

# A notification server: one line per notice it is sent.
"$PYTHON" "$(dirname "$0")/../support/fake_notifications.py" >"$WORK/notices.log" 2>&1 &
NOTIFY_PID=$!
wait_for 10 grep -q '^serving' "$WORK/notices.log" || fail "the notification server did not take its name"

# A status-notifier watcher as a panel runs it: one line per item registered with it.
"$PYTHON" "$(dirname "$0")/../support/fake_status_watcher.py" >"$WORK/watcher.log" 2>&1 &
WATCHER_PID=$!
wait_for 10 grep -q '^watching' "$WORK/watcher.log" || fail "the watcher did not take its name"

# choose_in_tray LABEL: chooses the tray menu's item LABEL as a panel does, through the
# menu the item exports (com.canonical.dbusmenu).
choose_in_tray() {
  local line
  line="$(grep '^registered .*/quorvel_main$' "$WORK/watcher.log" | tail -n1)"
  [ -n "$line" ] || fail "the tray icon never reached the watcher"
  "$PYTHON" -c '
import sys
from gi.repository import Gio, GLib

sender, path, label = sys.argv[1:4]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(obj, iface, method, args, reply=None):
    return bus.call_sync(sender, obj, iface, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 5000, None).unpack()
menu = call(path, "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
_, root = call(menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
def find(node):
    item, props, children = node
    if props.get("label") == label:
        return item
    for child in children:
        found = find(child)
        if found is not None:
            return found
    return None
item = find(root)
if item is None:
    sys.exit("no item labelled " + label)
call(menu, "com.canonical.dbusmenu", "Event",
     GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)))' \
    "$(echo "$line" | cut -d' ' -f2)" "$(echo "$line" | cut -d' ' -f3)" "$1" \
    >"$WORK/tray-call.log" 2>&1 || fail "the tray's $1 could not be chosen: $(cat "$WORK/tray-call.log")"
}

running() { kill -0 "$APP_PID" 2>/dev/null; }
page_shows() { grep -F -- "[probe] page text at " "$WORK/$1.log" | grep -qF -- "$2"; }
focus_window() { timeout 5 xdotool windowfocus --sync "$(main_window)"; }
press() {
  wait_for 20 focus_window || fail "the window could not be focused"
  xdotool key --clearmodifiers "$1"
}
entries() { find "$XDG_CONFIG_HOME/autostart" -name '*.desktop' 2>/dev/null | wc -l; }
entry_there() { [ "$(entries)" -eq 1 ]; }
entry_gone() { [ "$(entries)" -eq 0 ]; }
notices() { grep -c '^notice ' "$WORK/notices.log" || true; }
shoot() { [ -z "${QUORVEL_SHOTS:-}" ] || { sleep 1; import -window root "$QUORVEL_SHOTS/$1.png"; }; }

say "a first start makes the database ($DISPLAY)"
start_app first
wait_for 60 logged first "[startup] services and tray up" || fail "the first start did not come up"
wait_for 30 sql "SELECT key FROM app_settings LIMIT 1" || fail "no database at $DB"
stop_app
entry_gone || fail "a start at log-in entry exists though nobody asked for one"

say "a locked focus session is stored, as a log-out leaves it"
now_ms="$(date +%s%3N)"
until_ms=$((now_ms + LOCK_SECONDS * 1000))
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('onboarding_completed', 'true'),
       ('onboarding_step', 'done');
     INSERT INTO focus_profiles (name, mode, duration_minutes, break_minutes, cycles,
       blocked_app_ids_json, blocked_sites_json, apply_blocks, created_at, locked)
     VALUES ('Deep writing', 'custom', 2, 0, 1, '[]', '[]', 1,
             strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 1);"
PROFILE_ID="$(sql "SELECT id FROM focus_profiles WHERE name = 'Deep writing'")"
block="$(jq -cn --argjson profile "$PROFILE_ID" --argjson now "$now_ms" --argjson until "$until_ms" \
  --argjson focus "$LOCK_SECONDS" '{
    profile_id: $profile, name: "Deep writing", locked: true, app_ids: [], sites: [],
    focus_seconds: $focus, break_seconds: 0, cycles: 1, phase: "focus", cycle: 1,
    phase_started_ms: $now, phase_seconds: $focus, paused_total_ms: 0, paused_at_ms: null,
    locked_until_ms: $until}')"
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('quorvel:focus_block', '$block');"
# The lock's end in local time; its weekday too when it is not today.
until_s=$((until_ms / 1000))
end_text="$(date -d "@$until_s" +%H:%M)"
[ "$(date -d "@$until_s" +%F)" = "$(date +%F)" ] || end_text="$(LC_ALL=C date -d "@$until_s" '+%a %H:%M')"
words="Deep writing is locked until $end_text. Quorvel keeps running until then; quitting now only hides its window."
still_locked() {
  [ "$(date +%s%3N)" -lt "$until_ms" ] ||
    fail "the lock ended before $1 (a slow machine: QUORVEL_QUIT_LOCK_SECONDS gives it longer)"
}

say "the start holds a log-in entry for the lock"
start_app second
wait_for 60 window_shown || fail "no visible window titled Quorvel"
wait_for 60 logged second "[startup] services and tray up" || fail "the services did not start"
wait_for 20 entry_there || fail "no start at log-in entry while the lock is in force"
grep -qF -- '"--autostart"' "$XDG_CONFIG_HOME"/autostart/*.desktop || fail "the entry does not start at log-in"
logged second "[autostart] Deep writing is locked until $end_text: Quorvel starts at log-in until then" ||
  fail "the entry written for the lock was not logged"

say "Ctrl+Q asks in the lock's words, and Hide Quorvel only hides the window"
# The page takes the running session back and shows its screen: Ctrl+Q is pressed there.
session_shown() { grep -F -- "[probe] page text at " "$WORK/$1.log" | grep -qiF -- "locked until $end_text"; }
wait_for 30 session_shown second || fail "the locked session's screen never showed"
press ctrl+q
wait_for 20 page_shows second "Quorvel is locked" || fail "Ctrl+Q did not ask in the lock's words"
page_shows second "$words" || fail "the dialog does not say: $words"
page_shows second "Hide Quorvel" || fail "the dialog has no Hide Quorvel"
shoot quit_dialog_locked
# Its focus starts on Cancel; the next button hides.
press Tab
press Return
wait_for 20 window_hidden || fail "the window is still shown after Hide Quorvel"
wait_for 10 logged second "[quit] asked from the window; Deep writing is locked until $end_text, so the window is hidden and Quorvel keeps running" ||
  fail "the hiding quit was not logged"
sleep 2  # an exit would have come by now
running || fail "the program ended though the lock is in force"
still_locked "the page's Quit was checked"

say "the tray's Quit hides too, and tells why in a notice"
timeout 30 "$EXE" >"$WORK/again.log" 2>&1 || fail "the second launch exited with $?"
wait_for 20 window_shown || fail "the window did not come back"
before="$(notices)"
choose_in_tray Quit
wait_for 20 window_hidden || fail "the window is still shown after the tray's Quit"
wait_for 20 logged second "[quit] asked from the tray; Deep writing is locked until $end_text" ||
  fail "the tray's hiding quit was not logged"
more_notices() { [ "$(notices)" -gt "$before" ]; }
wait_for 20 more_notices || fail "the tray's Quit sent no notice"
notice="$(grep '^notice ' "$WORK/notices.log" | tail -n1)"
[ "$notice" = "notice com.quorvel.app | Quorvel is locked | $words | com.quorvel.app" ] || fail "the notice reads: $notice"
sleep 2
running || fail "the tray's Quit ended the program though the lock is in force"
still_locked "the tray's Quit was checked"
entry_there || fail "the entry went while the lock is in force"

say "once the lock ends, its entry goes and the tray's Quit ends the program"
wait_for $(((until_ms - $(date +%s%3N)) / 1000 + 90)) entry_gone ||
  fail "the entry written for the lock is still there after its end"
logged second "[autostart] no lock is in force: the log-in entry written for it is removed" ||
  fail "the entry's removal was not logged"
choose_in_tray Quit
timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end after the tray's Quit"
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" -eq 0 ] || fail "the program ended with $rc"
logged second "[quit] asked from the tray; tracking and enforcement stop" || fail "the quit was not logged"
say "passed"
