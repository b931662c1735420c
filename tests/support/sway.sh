# shellcheck shell=bash
# Sourced by the runs under a real sway: a headless sway (no screen, no input
# devices, software painting) with XWayland, run as an ordinary user since sway
# refuses root, with a runtime folder of its own.
#
#   sway_start            starts it; sets SWAY_PID and SWAY_WORK (a folder the
#                         user may read), exports SWAYSOCK, WAYLAND_DISPLAY and
#                         DISPLAY for its clients
#   sway_as_user CMD...   runs CMD as that user in the session's environment
#   "${SWAY_AS_USER[@]}" CMD &
#                         the same as a plain command, so that $! is CMD's pid
#   sway_end              stops sway alone, keeping SWAY_WORK (for a run that
#                         checks what its clients do when the compositor goes)
#   sway_stop             stops it and removes SWAY_WORK (safe to call twice)
#   sway_wait_for S CMD   retries CMD every 0.1 s for at most S seconds
#   sway_process_ended P  whether process P is gone (or a zombie not yet waited for)
#
# Exits 77 with the reason when this machine cannot run it at all (a missing
# program, or sway exiting at start); fails when sway runs but does not answer.
# SWAY_USER (default nobody) names the user when run as root.

sway_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

sway_process_ended() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  # The state follows the command name, which may itself hold ") ".
  [[ "${stat##*) }" == Z* ]]
}

sway_skip() {
  echo "SKIP: $*"
  exit 77
}

# Sets SWAY_AS_USER to the command prefix that runs a program as the user in
# the session's environment as exported now.
sway_user_prefix() {
  local env=(HOME="$SWAY_WORK/home" XDG_RUNTIME_DIR="$SWAY_WORK/run"
    XDG_CONFIG_HOME="$SWAY_WORK/home/.config" XDG_CACHE_HOME="$SWAY_WORK/home/.cache"
    XDG_DATA_HOME="$SWAY_WORK/home/.local/share"
    PATH="${PATH:-/usr/local/bin:/usr/bin:/bin}" LANG=C.UTF-8)
  [ -n "${SWAYSOCK:-}" ] && env+=(SWAYSOCK="$SWAYSOCK")
  [ -n "${WAYLAND_DISPLAY:-}" ] && env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${DISPLAY:-}" ] && env+=(DISPLAY="$DISPLAY")
  SWAY_AS_USER=()
  if [ "$(id -u)" -eq 0 ]; then
    SWAY_AS_USER=(setpriv --reuid="$SWAY_UID" --regid="$SWAY_GID" --clear-groups --)
  fi
  # In the home folder: the checkout the script runs from may be closed to the user.
  SWAY_AS_USER+=(env -i -C "$SWAY_WORK/home" "${env[@]}")
}

sway_as_user() {
  "${SWAY_AS_USER[@]}" "$@"
}

sway_start() {
  local tool
  # Xwayland refuses an X socket folder that the first user to make it left unsticky.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /tmp/.X11-unix ]; then install -d -m 1777 /tmp/.X11-unix; fi
  for tool in sway swaymsg Xwayland; do
    command -v "$tool" >/dev/null || sway_skip "$tool is not installed (scripts/setup installs it)"
  done
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || sway_skip "setpriv is missing, and sway will not run as root"
    SWAY_UID="$(id -u "${SWAY_USER:-nobody}" 2>/dev/null)" ||
      sway_skip "no user ${SWAY_USER:-nobody} to run sway as (it refuses root)"
    SWAY_GID="$(id -g "${SWAY_USER:-nobody}")"
  else
    SWAY_UID="$(id -u)"
    SWAY_GID="$(id -g)"
  fi
  SWAY_WORK="$(mktemp -d /tmp/quorvel-sway-XXXXXX)"
  chmod 755 "$SWAY_WORK"
  mkdir -p "$SWAY_WORK/run" "$SWAY_WORK/home/.config" "$SWAY_WORK/home/.cache" \
    "$SWAY_WORK/home/.local/share"
  chmod 700 "$SWAY_WORK/run"
  chown -R "$SWAY_UID:$SWAY_GID" "$SWAY_WORK/run" "$SWAY_WORK/home"
  # The session's variables, as sway hands them to what it starts.
  cat >"$SWAY_WORK/config" <<EOF
output HEADLESS-1 resolution 1280x800
xwayland enable
exec env > $SWAY_WORK/run/session.part && mv $SWAY_WORK/run/session.part $SWAY_WORK/run/session.env
EOF
  unset SWAYSOCK WAYLAND_DISPLAY DISPLAY
  sway_user_prefix
  "${SWAY_AS_USER[@]}"  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$SWAY_WORK/config" >"$SWAY_WORK/sway.log" 2>&1 &
  SWAY_PID=$!
  local deadline=$((SECONDS + 30))
  until grep -q '^DISPLAY=' "$SWAY_WORK/run/session.env" 2>/dev/null; do
    if sway_process_ended "$SWAY_PID"; then
      tail -n 20 "$SWAY_WORK/sway.log"
      sway_stop
      sway_skip "sway exited at start on this machine (its log is above)"
    fi
    if ((SECONDS >= deadline)); then
      tail -n 20 "$SWAY_WORK/sway.log"
      echo "FAIL: sway did not start its session within 30 s"
      sway_stop
      return 1
    fi
    sleep 0.1
  done
  local name
  for name in SWAYSOCK WAYLAND_DISPLAY DISPLAY; do
    export "$name=$(sed -n "s/^$name=//p" "$SWAY_WORK/run/session.env")"
  done
  sway_user_prefix
  if ! sway_wait_for 30 sway_as_user swaymsg -t get_version; then
    tail -n 20 "$SWAY_WORK/sway.log"
    echo "FAIL: sway's socket $SWAYSOCK did not answer within 30 s"
    sway_stop
    return 1
  fi
}

sway_end() {
  if [ -n "${SWAY_PID:-}" ]; then
    kill "$SWAY_PID" 2>/dev/null || true
    sway_wait_for 10 sway_process_ended "$SWAY_PID" || kill -9 "$SWAY_PID" 2>/dev/null || true
    wait "$SWAY_PID" 2>/dev/null || true
    SWAY_PID=""
  fi
}

sway_stop() {
  sway_end
  if [ -n "${SWAY_WORK:-}" ]; then
    rm -rf "$SWAY_WORK"
    SWAY_WORK=""
  fi
}
