# shellcheck shell=bash
# Sourced by the window benches: the display their windows run on, and the few things
# they do to a window there. BENCH_DISPLAY picks it:
#   xvfb (default)  an Xvfb of its own; the window through X11 (xwin)
#   sway            a headless sway (no screen, no input device, software painting), the
#                   windows with GDK_BACKEND=wayland; a virtual pointer held on its seat
#                   and the screen read through grim (wlwin)
# Every function takes window-relative coordinates. The caller sets WORK, XWIN and fail,
# and has sourced tests/support/xvfb.sh (wait_for, start_xvfb).
BENCH_DISPLAY="${BENCH_DISPLAY:-xvfb}"
XVFB_PID=""
POINTER_PID=""
SIDE_XVFB_PID=""
SIDE_DISPLAY=""

# display_start GEOMETRY (e.g. 1600x1000): the display, and a private data,
# configuration and runtime folder under WORK. Under sway GEOMETRY is ignored: the
# output is the size of the program's window (tiled windows fill it, as a maximized
# window would, and both windows ask to be maximized).
display_start() {
  case "$BENCH_DISPLAY" in
    xvfb) start_xvfb "$WORK" "$1" ;;
    sway)
      local here
      here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
      # shellcheck source=/dev/null
      source "$here/../../tests/support/sway.sh"
      command -v jq >/dev/null || fail "jq is missing"
      g++ -std=c++20 -O2 "$here/wlwin.cpp" -lwayland-client -o "$WORK/wlwin" ||
        fail "building wlwin failed"
      sway_start || fail "sway did not start"
      swaymsg output HEADLESS-1 mode "${SWAY_OUTPUT:-1280x820}" >/dev/null ||
        fail "sway refused the output's size"
      swaymsg default_border none >/dev/null || fail "sway refused borderless windows"
      # Clients run as this user on sway's socket, by its full path.
      export WAYLAND_DISPLAY="$SWAY_WORK/run/$WAYLAND_DISPLAY" GDK_BACKEND=wayland \
        XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
      unset DISPLAY
      "$WORK/wlwin" pointer >"$WORK/pointer.log" 2>&1 &
      POINTER_PID=$!
      wait_for 20 grep -q 'pointer held' "$WORK/pointer.log" || fail "no virtual pointer (see $WORK/pointer.log)"
      mkdir -p "$WORK/data" "$WORK/config" "$WORK/run"
      chmod 700 "$WORK/run"
      export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run"
      export WEBKIT_DISABLE_COMPOSITING_MODE=1
      ;;
    *) fail "BENCH_DISPLAY is xvfb or sway, not $BENCH_DISPLAY" ;;
  esac
}

# side_display_start GEOMETRY: a second screen for a window that runs beside the first
# (the bare baseline of the idle figures), each alone on a screen of the same size: under
# Xvfb a second Xvfb, under sway a second headless output, where the bare window is put.
side_display_start() {
  case "$BENCH_DISPLAY" in
    xvfb)
      exec 6>"$WORK/side-display"
      Xvfb -displayfd 6 -screen 0 "$1" -nolisten tcp >"$WORK/side-xvfb.log" 2>&1 &
      SIDE_XVFB_PID=$!
      wait_for 20 test -s "$WORK/side-display" || fail "the second Xvfb did not start"
      SIDE_DISPLAY=":$(head -n1 "$WORK/side-display")"
      wait_for 20 side_answers || fail "the second Xvfb on $SIDE_DISPLAY did not answer"
      ;;
    sway)
      local before
      before="$(swaymsg -t get_outputs | jq -r '.[].name' | sort)"
      swaymsg create_output >/dev/null || fail "sway made no second output"
      SIDE_DISPLAY="$(comm -13 <(echo "$before") <(swaymsg -t get_outputs | jq -r '.[].name' | sort) | head -n1)"
      [ -n "$SIDE_DISPLAY" ] || fail "sway's second output has no name"
      # The program's output stays at the layout's origin: left unplaced, sway moves it to
      # the right of the new one, where its cursor's clicks no longer reach the window.
      swaymsg output "$SIDE_DISPLAY" mode "${SWAY_OUTPUT:-1280x820}" pos 4000 0 >/dev/null &&
        swaymsg output HEADLESS-1 pos 0 0 >/dev/null &&
        swaymsg "workspace side output $SIDE_DISPLAY" >/dev/null &&
        swaymsg 'assign [title="^Bare WebKitGTK window$"] workspace side' >/dev/null ||
        fail "sway refused the second output's set-up"
      ;;
  esac
}
side_answers() { DISPLAY="$SIDE_DISPLAY" display_answers; }

# on_side CMD...: CMD with the second screen as its display (win_* and launch included).
on_side() {
  if [ "$BENCH_DISPLAY" = sway ]; then "$@"; else DISPLAY="$SIDE_DISPLAY" "$@"; fi
}

display_stop() {
  [ -n "$SIDE_XVFB_PID" ] && kill "$SIDE_XVFB_PID" 2>/dev/null
  SIDE_XVFB_PID=""
  [ -n "$POINTER_PID" ] && kill "$POINTER_PID" 2>/dev/null
  POINTER_PID=""
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  if [ "$BENCH_DISPLAY" = sway ] && [ -n "${SWAY_WORK:-}" ]; then sway_stop; fi
  true
}

# What the run is on, for its output and its table.
display_name() {
  if [ "$BENCH_DISPLAY" = sway ]; then echo "headless sway $(sway --version | awk '{ print $3 }') (Wayland)"; else echo Xvfb; fi
}

# win_spawn LOG TIMEOUT_MS -- CMD...: as xwin spawn (pid= spawn= map= window=).
win_spawn() {
  if [ "$BENCH_DISPLAY" = sway ]; then "$WORK/wlwin" spawn "$@"; else "$XWIN" spawn "$@"; fi
}

# The window's content origin in the output layout (sway): "X Y".
sway_origin() {
  swaymsg -t get_tree | jq -r --argjson id "$1" \
    '.. | objects | select(.id? == $id) | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y)"' | head -n1
}

win_size() {  # win_size WIN -> "W H"
  if [ "$BENCH_DISPLAY" = sway ]; then
    swaymsg -t get_tree | jq -r --argjson id "$1" \
      '.. | objects | select(.id? == $id) | "\(.window_rect.width) \(.window_rect.height)"' | head -n1
  else
    xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'
  fi
}

win_pointer() {  # win_pointer click|focus WIN X Y (window coordinates)
  if [ "$BENCH_DISPLAY" = sway ]; then
    local ox oy
    read -r ox oy < <(sway_origin "$2")
    "$WORK/wlwin" "$1" "$2" $(($3 + ox)) $(($4 + oy))
  else
    "$XWIN" "$@"
  fi
}

win_click() { win_pointer click "$@"; }  # win_click WIN X Y
# win_focus WIN X Y: the pointer there, the keyboard focus on the window
win_focus() { win_pointer focus "$@"; }

# win_switch WIN X Y RX RY RW RH TIMEOUT_MS: as xwin switch (click= first= settled=).
win_switch() {
  if [ "$BENCH_DISPLAY" = sway ]; then
    local ox oy
    command -v grim >/dev/null || fail "grim is missing (bench/setup installs it)"
    read -r ox oy < <(sway_origin "$1")
    "$WORK/wlwin" switch $(($2 + ox)) $(($3 + oy)) $(($4 + ox)) $(($5 + oy)) "$6" "$7" "$8"
  else
    "$XWIN" switch "$@"
  fi
}
