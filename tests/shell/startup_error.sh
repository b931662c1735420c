#!/usr/bin/env bash
# A database that will not open, with the real program under Xvfb: in place of
# the database a file that is not one. Without a display the program ends as it
# always has (exit 1, the database line on standard error). With one, a plain
# window "Quorvel could not start" says why before any other window: Escape
# quits the same way and leaves the file as it was; Return (its default) moves
# the file aside, dated, and the program goes on to its main window with a new
# database. Every wait is bounded.
#   tests/shell/startup_error.sh <path to the GUI quorvel executable>
set -euo pipefail
EXE="$(realpath "$1")"
WORK="$(mktemp -d /tmp/quorvel-startup-error.XXXXXX)"
XVFB_PID=""
APP_PID=""

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "startup_error: FAILED: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  exit 1
}

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
start_xvfb "$WORK" 1280x800x24
export QUORVEL_LOG=info QUORVEL_LOG_STYLE=never

FOLDER="$XDG_DATA_HOME/com.quorvel.app"
DB="$FOLDER/quorvel.sqlite"
mkdir -p "$FOLDER"
yes 'not a database' | head -c 16384 >"$DB" || true
cp "$DB" "$WORK/original"
LINE='failed to open Quorvel database: Db("file is not a database")'

# Waits for the program to end by itself; its exit code in APP_RC.
wait_for_exit() {
  timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
  APP_RC=0
  wait "$APP_PID" || APP_RC=$?
  APP_PID=""
}
window_named() { xdotool search --onlyvisible --name "$1" | head -n1; }
dialog_shown() { [ -n "$(window_named '^Quorvel could not start$')" ]; }
main_shown() { [ -n "$(window_named '^Quorvel$')" ]; }
app_gone() { ! kill -0 "$APP_PID" 2>/dev/null; }
either() { "$1" || "$2"; }
# wait_while_running CHECK WHY: waits for CHECK (one of the above) while the program runs.
wait_while_running() {
  wait_for 60 either "$1" app_gone || fail "$2 (still waiting after 60 s)"
  "$1" || fail "$2 (the program ended)"
}
# There is no window manager: give the dialog the keyboard, then press KEY.
focus_dialog() {
  timeout 5 xdotool windowfocus --sync "$(window_named '^Quorvel could not start$')"
}
press_in_dialog() {
  wait_for 20 focus_dialog || fail "the dialog could not be focused"
  xdotool key --clearmodifiers "$1"
}
unchanged() { cmp -s "$DB" "$WORK/original"; }
# The classes of the visible windows titled NAME. A window found by title can be
# gone by the time it is asked (seen once under load: BadWindow), so every match
# is asked and the ones that vanished are skipped.
classes_of() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1"); do
    timeout 10 xprop -id "$id" WM_CLASS 2>/dev/null || true
  done
}
has_our_class() {
  classes_of "$1" | grep -qxF 'WM_CLASS(STRING) = "com.quorvel.app", "com.quorvel.app"'
}

echo "startup_error: no display"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$EXE" >"$WORK/headless.log" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "without a display the program exited with $rc"
logged headless "$LINE" || fail "without a display the database line is missing"
unchanged || fail "the file changed without a display"

echo "startup_error: the window, then Escape"
start_app quit
wait_while_running dialog_shown "no window titled 'Quorvel could not start'"
main_shown && fail "the main window opened before the failure was answered"
wait_for 20 has_our_class '^Quorvel could not start$' ||
  fail "the dialog's class is not com.quorvel.app: $(classes_of '^Quorvel could not start$')"
logged quit "[startup] Quorvel could not start: The Quorvel database cannot be read: the file is not a database. Database: $DB" ||
  fail "the window's text was not logged"
press_in_dialog Escape
wait_for_exit
[ "$APP_RC" -eq 1 ] || fail "quitting from the window exited with $APP_RC"
logged quit "$LINE" || fail "quitting from the window did not write the database line"
unchanged || fail "the file changed after quitting"
[ -z "$(ls "$FOLDER" | grep -v '^quorvel.sqlite$')" ] || fail "quitting left files: $(ls "$FOLDER")"

echo "startup_error: the window, then Return"
start_app move
wait_while_running dialog_shown "no window titled 'Quorvel could not start' the second time"
press_in_dialog Return
wait_while_running main_shown "after moving the file aside no main window opened"
dialog_shown && fail "the dialog stayed open"
logged move "[startup] the damaged database was moved aside to $DB.damaged-" ||
  fail "the move was not logged"
aside=("$DB".damaged-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])
[ "${#aside[@]}" -eq 1 ] && [ -f "${aside[0]}" ] || fail "no dated file beside the new one: $(ls "$FOLDER")"
cmp -s "${aside[0]}" "$WORK/original" || fail "the file moved aside is not the damaged one"
[ "$(head -c 15 "$DB")" = "SQLite format 3" ] || fail "no new database at $DB"
wait_for 20 has_our_class '^Quorvel$' ||
  fail "the main window's class is not com.quorvel.app: $(classes_of '^Quorvel$')"
kill "$APP_PID"
timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
APP_PID=""
echo "startup_error: passed"
