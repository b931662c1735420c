#!/usr/bin/env bash
# The window in front under a real, headless sway, read by the "sway" source
# (its IPC socket) and the "wlr_toplevel" source (the wlroots toplevel list;
# SWAYSOCK unset for it) side by side through foreground_probe, as an ordinary
# user. A native Wayland window (foot) and an XWayland one (xterm) take turns
# in front; a title change, an empty workspace, closing through each source
# and the focused window closing must all show in both probes' readings, and
# sway going away must read as a lost source.
#
# The sway source gives the window's pid; the wlroots list gives none (pid 0),
# so the program comes from the app id's desktop entry: foot's own, and for
# the XWayland xterm, whose app id there is its X11 class "XTerm", the entry
# whose StartupWMClass is XTerm: /usr/bin/xterm in both.
#
#   tests/platform/wayland_sources.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
PROBE="$BUILD/tests/foreground_probe"
[ -x "$PROBE" ] || { echo "FAIL: $PROBE is missing (build the foreground_probe target)"; exit 1; }

source tests/support/sway.sh
for tool in foot xterm; do
  command -v "$tool" >/dev/null || sway_skip "$tool is not installed (scripts/setup installs it)"
done

PIDS=()
cleanup() {
  exec 7>&- 8>&- 9>&- 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  sway_stop
}
trap cleanup EXIT
# A run stopped by its time limit still stops sway and its clients.
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  for name in sway wlr_toplevel; do
    echo "--- probe $name"
    cat "$SWAY_WORK/$name.out" "$SWAY_WORK/$name.err" 2>/dev/null || true
  done
  echo "--- sway log (tail)"
  tail -n 20 "$SWAY_WORK/sway.log" 2>/dev/null || true
  exit 1
}

sway_start
# Where the probe runs as the user: the build folder may be closed to them.
install -m 755 "$PROBE" "$SWAY_WORK/foreground_probe"

declare -A PROBE_PID
# start_probe NAME FD [ENV-ARGS...]: the probe reads commands from descriptor FD of ours.
start_probe() {
  local name="$1" fd="$2"
  shift 2
  mkfifo "$SWAY_WORK/$name.in"
  "${SWAY_AS_USER[@]}" "$@" "$SWAY_WORK/foreground_probe" "$name" <"$SWAY_WORK/$name.in" \
    >"$SWAY_WORK/$name.out" 2>"$SWAY_WORK/$name.err" &
  PIDS+=($!)
  PROBE_PID[$name]=$!
  # Read-write, so the open never waits on the probe.
  eval "exec $fd<>\"\$SWAY_WORK/$name.in\""
}

# last_front_is NAME REGEX: the probe's latest reading matches.
last_front_is() {
  local line
  line="$(grep '^front ' "$SWAY_WORK/$1.out" | tail -n 1)"
  [[ "$line" =~ $2 ]]
}

# expect_front REGEX-FOR-SWAY REGEX-FOR-WLR WHAT
expect_front() {
  sway_wait_for 15 last_front_is sway "$1" ||
    fail "sway: $3: wanted /$1/, last reading: $(grep '^front ' "$SWAY_WORK/sway.out" | tail -n 1)"
  sway_wait_for 15 last_front_is wlr_toplevel "$2" ||
    fail "wlr_toplevel: $3: wanted /$2/, last: $(grep '^front ' "$SWAY_WORK/wlr_toplevel.out" | tail -n 1)"
}

has_line() { grep -qx -- "$2" "$SWAY_WORK/$1.out"; }

start_probe sway 7
start_probe wlr_toplevel 8 env -u SWAYSOCK
for name in sway wlr_toplevel; do
  sway_wait_for 15 has_line "$name" "started none" || fail "$name: did not start"
done
expect_front '^front none$' '^front none$' "an empty desktop"

# A foot whose title we set by writing a line to its pipe.
mkfifo "$SWAY_WORK/title.in"
chmod 644 "$SWAY_WORK/title.in"
# shellcheck disable=SC2016 # the script is the shell's in foot, not ours
"${SWAY_AS_USER[@]}" foot sh -c 'while read -r t; do printf "\033]2;%s\007" "$t"; done <"$1"' \
  sh "$SWAY_WORK/title.in" >/dev/null 2>&1 &
FOOT=$!
PIDS+=("$FOOT")
exec 9<>"$SWAY_WORK/title.in"
expect_front "^front $FOOT /usr/bin/foot foot\$" '^front 0 /usr/bin/foot foot$' "foot opened"

"${SWAY_AS_USER[@]}" xterm >/dev/null 2>&1 &
XTERM=$!
PIDS+=("$XTERM")
expect_front "^front $XTERM /usr/bin/xterm " '^front 0 /usr/bin/xterm ' "xterm opened"

sway_as_user swaymsg -q '[app_id="foot"] focus' || fail "swaymsg focus foot"
expect_front "^front $FOOT /usr/bin/foot foot\$" '^front 0 /usr/bin/foot foot$' "foot focused"

echo "quorvel title" >&9
expect_front "^front $FOOT /usr/bin/foot quorvel title\$" '^front 0 /usr/bin/foot quorvel title$' \
  "foot's title changed"

sway_as_user swaymsg -q '[class="XTerm"] focus' || fail "swaymsg focus xterm"
expect_front "^front $XTERM /usr/bin/xterm " '^front 0 /usr/bin/xterm ' "xterm focused"

sway_as_user swaymsg -q 'workspace 2' || fail "swaymsg workspace 2"
expect_front '^front none$' '^front none$' "an empty workspace"
sway_as_user swaymsg -q 'workspace 1' || fail "swaymsg workspace 1"
expect_front "^front $XTERM /usr/bin/xterm " '^front 0 /usr/bin/xterm ' "back on the first workspace"

# close_through NAME FD PID: the source asks PID's one window to close, and the process ends.
close_through() {
  echo "close $3" >&"$2"
  sway_wait_for 15 has_line "$1" "closed $3 1" || fail "$1: no 'closed $3 1' answer"
  sway_wait_for 15 sway_process_ended "$3" || fail "$1: process $3 still runs after its close"
  wait "$3" 2>/dev/null || true
}

sway_as_user swaymsg -q '[app_id="foot"] focus' || fail "swaymsg focus foot"
expect_front "^front $FOOT /usr/bin/foot " '^front 0 /usr/bin/foot ' "foot focused again"
close_through sway 7 "$FOOT"
exec 9>&-
expect_front "^front $XTERM /usr/bin/xterm " '^front 0 /usr/bin/xterm ' "xterm after foot closed"

"${SWAY_AS_USER[@]}" foot sleep 600 >/dev/null 2>&1 &
FOOT2=$!
PIDS+=("$FOOT2")
expect_front "^front $FOOT2 /usr/bin/foot " '^front 0 /usr/bin/foot ' "a second foot opened"
close_through wlr_toplevel 8 "$FOOT2"
expect_front "^front $XTERM /usr/bin/xterm " '^front 0 /usr/bin/xterm ' "xterm after the second foot"

# No focus event follows the workspace's last window closing.
sway_as_user swaymsg -q '[class="XTerm"] kill' || fail "swaymsg kill xterm"
expect_front '^front none$' '^front none$' "the last window closed"

# A Wayland compositor without the toplevel list: not offered, and start does not wait.
if command -v weston >/dev/null; then
  "${SWAY_AS_USER[@]}" weston --backend=headless-backend.so --socket=wayland-weston \
    >"$SWAY_WORK/weston.log" 2>&1 &
  WESTON=$!
  PIDS+=("$WESTON")
  sway_wait_for 15 test -S "$SWAY_WORK/run/wayland-weston" || fail "weston did not start"
  started="$(echo | timeout 15 "${SWAY_AS_USER[@]}" env -u SWAYSOCK WAYLAND_DISPLAY=wayland-weston \
    "$SWAY_WORK/foreground_probe" wlr_toplevel 2>&1 | head -n 1)" || true
  [ "$started" = "started not_offered" ] || fail "wlr_toplevel under weston: '$started'"
  kill "$WESTON"
else
  echo "note: weston is not installed, so a compositor without the toplevel list was not tried"
fi

sway_end
for name in sway wlr_toplevel; do
  fd=7
  [ "$name" = wlr_toplevel ] && fd=8
  echo problem >&"$fd"
  sway_wait_for 15 has_line "$name" "problem lost" || fail "$name: not lost after sway ended"
done
# End of input: each probe stops its source and exits, which stop() must allow promptly.
exec 7>&- 8>&-
sway_wait_for 10 sway_process_ended "${PROBE_PID[sway]}" || fail "the sway probe did not exit"
sway_wait_for 10 sway_process_ended "${PROBE_PID[wlr_toplevel]}" || fail "the wlr probe did not exit"
echo "wayland sources under sway: passed"
