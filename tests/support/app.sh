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
# logged LOGNAME TEXT: whether the log holds the text.
logged() { grep -qF -- "$2" "$WORK/$1.log"; }
