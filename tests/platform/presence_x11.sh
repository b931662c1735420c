#!/usr/bin/env bash
# The X server's idle time under Xvfb: presence_probe runs x11_screensaver
# with a 1.5 s threshold and must tell idle without input, present again after
# pointer and after keyboard input (XTest, through xdotool), a new threshold
# from "away_after", and lost when the server goes. It must not serve where
# it cannot tell: no display, a server without the screen saver extension, or
# a Wayland session (XWayland sees only X11 programs' input).
#   tests/platform/presence_x11.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
PROBE="$BUILD/tests/presence_probe"
[ -x "$PROBE" ] || { echo "FAIL: $PROBE is missing (build the presence_probe target)"; exit 1; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

THRESHOLD_MS=1500
LATER_THRESHOLD_MS=6000
WORK="$(mktemp -d /tmp/quorvel-presence-x11.XXXXXX)"
XVFB_PID=""
BARE_PID=""
PROBE_PID=""
cleanup() {
  exec 7>&- 2>/dev/null
  for pid in "$PROBE_PID" "$BARE_PID" "$XVFB_PID"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  echo "--- probe"
  cat "$WORK/probe.out" "$WORK/probe.err" 2>/dev/null
  exit 1
}

source tests/support/xvfb.sh
start_xvfb "$WORK" 640x480x24

# started_as ENV-ARGS...: the probe's first line when started with env's arguments.
started_as() {
  env "$@" "$PROBE" x11_screensaver "$THRESHOLD_MS" </dev/null 2>&1 | head -n 1
}

# Sessions it must not serve, each beside a server that has the extension.
while IFS='|' read -r what args; do
  # shellcheck disable=SC2086 # the arguments are words
  line="$(started_as $args)"
  [ "$line" = "started not_offered" ] || fail "$what: '$line'"
done <<EOF
no display|-u DISPLAY
a Wayland display beside XWayland|WAYLAND_DISPLAY=wayland-0
a Wayland session|-u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland
EOF

# A server without the extension.
exec 6>"$WORK/bare-display"
Xvfb -displayfd 6 -screen 0 320x240x24 -nolisten tcp -extension MIT-SCREEN-SAVER \
  >"$WORK/bare.log" 2>&1 &
BARE_PID=$!
exec 6>&-
wait_for 20 test -s "$WORK/bare-display" || fail "the second Xvfb did not start"
BARE=":$(head -n 1 "$WORK/bare-display")"
wait_for 20 env DISPLAY="$BARE" xdotool getdisplaygeometry || fail "the second Xvfb did not answer"
line="$(started_as -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY="$BARE")"
[ "$line" = "started not_offered" ] || fail "a server without the screen saver extension: '$line'"
kill "$BARE_PID"
BARE_PID=""

mkfifo "$WORK/probe.in"
exec 7<>"$WORK/probe.in"
env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "$PROBE" x11_screensaver "$THRESHOLD_MS" \
  <"$WORK/probe.in" >"$WORK/probe.out" 2>"$WORK/probe.err" 7>&- &
PROBE_PID=$!

last_is() { [ "$(tail -n 1 "$WORK/probe.out")" = "$1" ]; }
expect() {
  wait_for 20 last_is "$1" || fail "$2: wanted '$1', last line '$(tail -n 1 "$WORK/probe.out")'"
}

MOVES=0
input_pointer() {
  # Somewhere new each time: a move to where the pointer is would be no input.
  MOVES=$((MOVES + 1))
  xdotool mousemove $((10 + MOVES % 100)) $((10 + MOVES % 50))
}
input_key() { xdotool key shift; }

# input_until_present KIND: input again each second until the probe reads present.
input_until_present() {
  local deadline=$((SECONDS + 20))
  until last_is "absence present inhibited=0"; do
    ((SECONDS < deadline)) || fail "not present after $1 input"
    "input_$1" || fail "xdotool failed"
    wait_for 1 last_is "absence present inhibited=0" && break
  done
}

wait_for 20 grep -qx "started none" "$WORK/probe.out" || fail "did not start"
# threads_are COUNT: the probe has COUNT threads named after the source, as Linux cuts it.
threads_are() {
  local n=0 comm
  for comm in /proc/"$PROBE_PID"/task/*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" = "quorvel-x11_scr" ] && n=$((n + 1))
  done
  [ "$n" -eq "$1" ]
}
wait_for 10 threads_are 1 || fail "no one thread named after the source"
expect "absence idle inhibited=0" "no input for the threshold"
input_until_present pointer
expect "absence idle inhibited=0" "no input after the pointer moved"
input_until_present key
expect "absence idle inhibited=0" "no input after a key"

# A new, longer threshold: present again at once, still present past the old
# one, idle once the new one passes.
echo "away_after $LATER_THRESHOLD_MS" >&7
expect "absence present inhibited=0" "a new threshold"
lines="$(wc -l <"$WORK/probe.out")"
sleep $((THRESHOLD_MS * 2 / 1000))
if ! last_is "absence present inhibited=0" || [ "$(wc -l <"$WORK/probe.out")" != "$lines" ]; then
  fail "idle before the new threshold passed"
fi
expect "absence idle inhibited=0" "no input for the new threshold"
# While away the source still asks the server, so input is seen again.
input_until_present pointer

kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=""
expect "lost" "the X server ended"
# A lost source follows no longer: its thread ended before any stop.
wait_for 10 threads_are 0 || fail "the source's thread outlived the X server"
# End of input: the probe stops its source and exits.
exec 7>&-
probe_ended() {
  local stat
  stat="$(cat "/proc/$PROBE_PID/stat" 2>/dev/null)" || return 0
  [[ "${stat##*) }" == Z* ]]
}
wait_for 10 probe_ended || fail "the probe did not exit"
PROBE_PID=""
echo "x11_screensaver under Xvfb: passed"
