# shellcheck shell=bash
# Sourced by the runs under a real KWin: a virtual KWin Wayland session (no
# screen, no input devices) with XWayland on a D-Bus session bus of its own, run
# as an ordinary user with a runtime folder of its own.
#
#   kwin_start            starts it; sets KWIN_PID and KWIN_WORK (a folder the
#                         user may read), exports DBUS_SESSION_BUS_ADDRESS,
#                         WAYLAND_DISPLAY and DISPLAY for its clients
#   kwin_as_user CMD...   runs CMD as that user in the session's environment
#   kwin_as_user_pid FILE CMD...
#                         the same, first writing the id of the process CMD
#                         runs as to FILE (for one started in the background)
#   kwin_pid_in FILE      waits at most 10 s for FILE's process id and prints it
#   kwin_script NAME JS   loads the script text JS into KWin as NAME and runs it
#   kwin_unload NAME      unloads the script NAME
#   kwin_stop             stops it and removes KWIN_WORK (safe to call twice)
#   kwin_wait_for S CMD   retries CMD every 0.1 s for at most S seconds
#
# Exits 77 with the reason when this machine cannot run it at all (a missing
# program, or KWin unable to start here); fails when KWin starts but its
# session does not come up. KWIN_USER (default nobody) names the user when run
# as root.

kwin_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

kwin_skip() {
  echo "SKIP: $*"
  exit 77
}

kwin_as_user() {
  local env=(HOME="$KWIN_WORK/home" XDG_RUNTIME_DIR="$KWIN_WORK/run"
    XDG_CONFIG_HOME="$KWIN_WORK/home/.config" XDG_CACHE_HOME="$KWIN_WORK/home/.cache"
    XDG_DATA_HOME="$KWIN_WORK/home/.local/share"
    PATH="${PATH:-/usr/local/bin:/usr/bin:/bin}" LANG=C.UTF-8)
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && env+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
  [ -n "${WAYLAND_DISPLAY:-}" ] && env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${DISPLAY:-}" ] && env+=(DISPLAY="$DISPLAY")
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$KWIN_UID" --regid="$KWIN_GID" --clear-groups -- env -i -C "$KWIN_WORK/home" "${env[@]}" "$@"
  else
    env -i -C "$KWIN_WORK/home" "${env[@]}" "$@"
  fi
}

kwin_as_user_pid() {
  local file="$1"
  shift
  kwin_as_user sh -c 'echo $$ >&3 && exec "$@" 3>&-' sh "$@" 3>"$file"
}

kwin_pid_in() {
  kwin_wait_for 10 test -s "$1" || return 1
  cat "$1"
}

# The path of a program KWin may run for the user: the installed one, or a copy
# without its file capability where a container refuses to grant it (exec
# then fails with EPERM).
kwin_binary() {
  local installed
  installed="$(command -v kwin_wayland)"
  if kwin_as_user "$installed" --version >/dev/null 2>&1; then
    echo "$installed"
    return 0
  fi
  cp "$installed" "$KWIN_WORK/bin/kwin_wayland" || return 1
  chmod 755 "$KWIN_WORK/bin/kwin_wayland"
  kwin_as_user "$KWIN_WORK/bin/kwin_wayland" --version >/dev/null 2>&1 || return 1
  echo "$KWIN_WORK/bin/kwin_wayland"
}

kwin_start() {
  local tool
  # Xwayland refuses an X socket folder that the first user to make it left unsticky.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /tmp/.X11-unix ]; then install -d -m 1777 /tmp/.X11-unix; fi
  for tool in kwin_wayland dbus-run-session Xwayland qdbus; do
    command -v "$tool" >/dev/null || kwin_skip "$tool is not installed (scripts/setup installs it)"
  done
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || kwin_skip "setpriv is missing: KWin is run as an ordinary user"
    KWIN_UID="$(id -u "${KWIN_USER:-nobody}" 2>/dev/null)" ||
      kwin_skip "no user ${KWIN_USER:-nobody} to run KWin as"
    KWIN_GID="$(id -g "${KWIN_USER:-nobody}")"
  else
    KWIN_UID="$(id -u)"
    KWIN_GID="$(id -g)"
  fi
  KWIN_WORK="$(mktemp -d /tmp/quorvel-kwin-XXXXXX)"
  chmod 755 "$KWIN_WORK"
  mkdir -p "$KWIN_WORK/bin" "$KWIN_WORK/run" "$KWIN_WORK/home/.config" \
    "$KWIN_WORK/home/.cache" "$KWIN_WORK/home/.local/share"
  chmod 700 "$KWIN_WORK/run"
  chown -R "$KWIN_UID:$KWIN_GID" "$KWIN_WORK/run" "$KWIN_WORK/home"
  local binary
  binary="$(kwin_binary)" || {
    local reason="kwin_wayland cannot be run as user $KWIN_UID here, not even a copy without its file capability"
    kwin_stop
    kwin_skip "$reason"
  }
  # KWin starts this once XWayland is up, with the variables its clients get;
  # it ends the session when this ends, so it waits for kwin_stop.
  cat >"$KWIN_WORK/session.sh" <<'EOF'
env >"$XDG_RUNTIME_DIR/session.env.part"
mv "$XDG_RUNTIME_DIR/session.env.part" "$XDG_RUNTIME_DIR/session.env"
echo "$PPID" >"$XDG_RUNTIME_DIR/kwin.pid"
while kill -0 "$PPID" 2>/dev/null; do sleep 1; done
EOF
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY
  KWIN_SOCKET="quorvel-kwin-$$"
  kwin_as_user dbus-run-session -- "$binary" --virtual --xwayland --socket "$KWIN_SOCKET" \
    --width 1280 --height 800 --no-lockscreen --no-global-shortcuts --no-kactivities \
    --exit-with-session "bash $KWIN_WORK/session.sh" >"$KWIN_WORK/kwin.log" 2>&1 &
  KWIN_PID=$!
  local deadline=$((SECONDS + 60))
  until [ -s "$KWIN_WORK/run/session.env" ] && [ -s "$KWIN_WORK/run/kwin.pid" ]; do
    if ! kill -0 "$KWIN_PID" 2>/dev/null; then
      tail -n 20 "$KWIN_WORK/kwin.log"
      local reason="KWin exited at start on this machine (log above)"
      kwin_stop
      kwin_skip "$reason"
    fi
    if ((SECONDS >= deadline)); then
      tail -n 20 "$KWIN_WORK/kwin.log"
      echo "FAIL: KWin did not start its session within 60 s"
      kwin_stop
      return 1
    fi
    sleep 0.1
  done
  local name
  for name in DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY; do
    export "$name=$(sed -n "s/^$name=//p" "$KWIN_WORK/run/session.env")"
  done
  if [ -z "$DISPLAY" ]; then
    tail -n 20 "$KWIN_WORK/kwin.log"
    echo "FAIL: KWin started its session without XWayland"
    kwin_stop
    return 1
  fi
  if ! kwin_wait_for 30 kwin_as_user qdbus org.kde.KWin /Scripting; then
    tail -n 20 "$KWIN_WORK/kwin.log"
    echo "FAIL: KWin's scripting did not answer on the session bus within 30 s"
    kwin_stop
    return 1
  fi
}

kwin_script() {
  local name="$1" file="$KWIN_WORK/$1.js" id
  printf '%s\n' "$2" >"$file"
  chmod 644 "$file"
  id="$(kwin_as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "$file" "$name")" ||
    return 1
  [ "${id:--1}" -ge 0 ] || return 1
  # Not the script's own run: after an unload KWin may give a new script the
  # number, and so the object, of one still running.
  kwin_as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null
}

kwin_unload() {
  kwin_as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript "$1" >/dev/null
}

kwin_stop() {
  local pid
  # KWin first: the session bus goes with dbus-run-session once it ends.
  if [ -n "${KWIN_WORK:-}" ] && [ -s "$KWIN_WORK/run/kwin.pid" ]; then
    pid="$(cat "$KWIN_WORK/run/kwin.pid")"
    kill "$pid" 2>/dev/null || true
  fi
  if [ -n "${KWIN_PID:-}" ]; then
    local deadline=$((SECONDS + 10))
    while kill -0 "$KWIN_PID" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    if kill -0 "$KWIN_PID" 2>/dev/null; then
      [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
      kill "$KWIN_PID" 2>/dev/null || true
      sleep 0.5
      kill -9 "$KWIN_PID" 2>/dev/null || true
    fi
    wait "$KWIN_PID" 2>/dev/null || true
    KWIN_PID=""
  fi
  if [ -n "${KWIN_WORK:-}" ]; then
    # Clients that were just ended may still be writing their caches there.
    kwin_wait_for 10 rm -rf "$KWIN_WORK" || rm -rf "$KWIN_WORK"
    KWIN_WORK=""
  fi
}
