# Sourced by the runs of the real program under Xvfb.

# wait_for SECONDS COMMAND...: retries the command every 0.2 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# display_answers: whether the X server on $DISPLAY takes a client.
display_answers() {
  if command -v xdpyinfo >/dev/null; then
    xdpyinfo >/dev/null 2>&1
  else
    xdotool getdisplaygeometry >/dev/null 2>&1
  fi
}

# start_xvfb WORK GEOMETRY: starts Xvfb on a free display (it writes the
# number to a descriptor), sets XVFB_PID and DISPLAY, and gives the program a
# private data, configuration and runtime folder under WORK.
start_xvfb() {
  exec 5>"$1/display"
  Xvfb -displayfd 5 -screen 0 "$2" -nolisten tcp >"$1/xvfb.log" 2>&1 &
  XVFB_PID=$!
  wait_for 20 test -s "$1/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$1/display")"
  # The number comes before the server takes clients; on a loaded machine the
  # first client could still find no display.
  wait_for 20 display_answers || fail "Xvfb on $DISPLAY did not answer"
  mkdir -p "$1/data" "$1/config" "$1/run"
  chmod 700 "$1/run"
  export XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/run"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
}

# set_active_window WINDOW: names WINDOW in the root's _NET_ACTIVE_WINDOW, as a window
# manager would; there is none under Xvfb.
set_active_window() {
  python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
window = (ctypes.c_ulong * 1)(int(sys.argv[1]))
XA_WINDOW = 33
x.XChangeProperty(d, x.XDefaultRootWindow(d), x.XInternAtom(d, b"_NET_ACTIVE_WINDOW", 0),
                  XA_WINDOW, 32, 0, window, 1)
x.XCloseDisplay(d)' "$1"
}

# serve_folder FOLDER PORT_FILE LOG: serves FOLDER over HTTP on a free loopback port in
# the background (its pid in SERVE_PID) and writes the port to PORT_FILE.
serve_folder() {
  python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$1" >"$2" 2>"$3" &
  SERVE_PID=$!
}
