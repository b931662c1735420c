# Sourced by the runs of the real program: starts and stops it in the
# background and reads its log. The caller sets EXE, WORK and APP_PID, and
# defines fail.

# start_app LOGNAME: the program in the background, its output in $WORK/LOGNAME.log.
start_app() {
  "$EXE" >"$WORK/$1.log" 2>&1 &
  APP_PID=$!
}
# stop_app: asks the program to end and waits for it, at most 20 s.
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
  APP_PID=""
}
# main_window: the id of the program's shown window (under X), empty when none is
# shown. A window that goes away while xdotool walks the windows fails its
# search with an X error: the search is asked again.
main_window() {
  local found
  for _ in 1 2 3 4 5; do
    found="$(xdotool search --onlyvisible --name '^Quorvel$' 2>"$WORK/search.err")" || true
    if ! grep -q "X Error" "$WORK/search.err"; then
      echo "${found%%$'\n'*}"
      return 0
    fi
    sleep 0.1
  done
}
window_shown() { [ -n "$(main_window)" ]; }
window_hidden() { ! window_shown; }
# logged LOGNAME TEXT: whether the log holds the text.
logged() { grep -qF -- "$2" "$WORK/$1.log"; }
