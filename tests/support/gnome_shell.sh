# Sourced by the runs under a real GNOME Shell: a headless Wayland session
# (one virtual monitor, software painting) with Xwayland, run as an ordinary
# user with a session bus, settings (dconf) and runtime folder of its own. As
# root, the shell gets a permissive system bus of its own in a private mount
# namespace (it will not start without one); the machine's is left alone.
#
#   gnome_shell_prepare         makes GNOME_SHELL_WORK (the user's home, runtime
#                               folder and a system data folder) and starts the
#                               session bus; gnome_shell_start calls it when needed
#   gnome_shell_install DIR     installs the extension folders in DIR (named by
#                               UUID) into the session's system data folder
#   gnome_shell_as_user CMD...  runs CMD as that user in the session's environment
#   gnome_shell_spawn LOG CMD...
#                               the same in the background, its output in LOG; sets
#                               GNOME_SHELL_SPAWNED to the pid of CMD itself
#   gnome_shell_start           starts the shell and leaves its overview; sets
#                               GNOME_SHELL_PID, exports WAYLAND_DISPLAY, DISPLAY
#                               and XAUTHORITY for its clients
#   gnome_shell_stop_shell      stops the shell alone: the bus and the settings stay,
#                               as at a log-out, and a later start is the next log-in
#   gnome_shell_stop            stops everything and removes GNOME_SHELL_WORK (safe twice)
#   gnome_shell_wait_for S CMD  retries CMD every 0.1 s for at most S seconds
#   gnome_shell_install_lock_switch
#                               installs a test extension, GNOME_SHELL_LOCK_SWITCH (enable it
#                               before the shell starts), that moves the running shell in
#                               and out of its lock-screen mode the way its screen shield
#                               does, which turns the user's extensions off and on again:
#   gnome_shell_lock, gnome_shell_unlock
#                               (the screen shield itself needs GDM and logind, which a
#                               headless run does not have)
#
# Extensions go into a system data folder ($GNOME_SHELL_WORK/share, first in
# XDG_DATA_DIRS), not the user's: the shell asks the extensions website for
# updates of per-user extensions at start, and this run reaches no website.
# GNOME_SHELL_SYSTEM_SERVICES (as root) is a command line that bash runs as
# root beside the shell's own system bus, for the shell's life, with
# DBUS_SYSTEM_BUS_ADDRESS naming that bus; the shell starts once it prints
# "ready". systemd's seats folder is made for it too: the shell offers its
# screen lock only on a systemd machine with GDM on the system bus.
#
# Exits 77 with the reason when this machine cannot run the shell at all;
# fails when it starts but does not come up. GNOME_SHELL_USER (default nobody)
# names the user when run as root.
GNOME_SHELL_SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

gnome_shell_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

gnome_shell_skip() {
  echo "SKIP: $*"
  gnome_shell_stop
  exit 77
}

# The whole command line that runs CMD as the user, in GNOME_SHELL_ARGV.
gnome_shell_user_argv() {
  local env=(HOME="$GNOME_SHELL_WORK/home" XDG_RUNTIME_DIR="$GNOME_SHELL_WORK/run"
    XDG_CONFIG_HOME="$GNOME_SHELL_WORK/home/.config" XDG_CACHE_HOME="$GNOME_SHELL_WORK/home/.cache"
    XDG_DATA_HOME="$GNOME_SHELL_WORK/home/.local/share"
    XDG_DATA_DIRS="$GNOME_SHELL_WORK/share:/usr/local/share:/usr/share"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$GNOME_SHELL_WORK/run/bus"
    PATH="${PATH:-/usr/local/bin:/usr/bin:/bin}" LANG=C.UTF-8)
  [ -n "${WAYLAND_DISPLAY:-}" ] && env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${DISPLAY:-}" ] && env+=(DISPLAY="$DISPLAY")
  [ -n "${XAUTHORITY:-}" ] && env+=(XAUTHORITY="$XAUTHORITY")
  if [ "$(id -u)" -eq 0 ]; then
    GNOME_SHELL_ARGV=(setpriv --reuid="$GNOME_SHELL_UID" --regid="$GNOME_SHELL_GID" --clear-groups
      -- env -i -C "$GNOME_SHELL_WORK/home" "${env[@]}" "$@")
  else
    GNOME_SHELL_ARGV=(env -i -C "$GNOME_SHELL_WORK/home" "${env[@]}" "$@")
  fi
}

gnome_shell_as_user() {
  gnome_shell_user_argv "$@"
  "${GNOME_SHELL_ARGV[@]}"
}

# setpriv and env each run the next program in their own place, so the pid is CMD's.
gnome_shell_spawn() {
  local log="$1"
  shift
  gnome_shell_user_argv "$@"
  "${GNOME_SHELL_ARGV[@]}" >"$log" 2>&1 &
  GNOME_SHELL_SPAWNED=$!
}

gnome_shell_prepare() {
  [ -n "${GNOME_SHELL_WORK:-}" ] && return 0
  local tool
  for tool in gnome-shell Xwayland dbus-daemon gdbus gsettings; do
    command -v "$tool" >/dev/null || gnome_shell_skip "$tool is not installed (scripts/setup installs it)"
  done
  if [ "$(id -u)" -eq 0 ]; then
    for tool in setpriv unshare mount; do
      command -v "$tool" >/dev/null || gnome_shell_skip "$tool is missing: GNOME Shell cannot be run here"
    done
    GNOME_SHELL_UID="$(id -u "${GNOME_SHELL_USER:-nobody}" 2>/dev/null)" ||
      gnome_shell_skip "no user ${GNOME_SHELL_USER:-nobody} to run GNOME Shell as"
    GNOME_SHELL_GID="$(id -g "${GNOME_SHELL_USER:-nobody}")"
  else
    [ -S /run/dbus/system_bus_socket ] ||
      gnome_shell_skip "no system bus, and only root can give GNOME Shell one of its own"
    GNOME_SHELL_UID="$(id -u)"
    GNOME_SHELL_GID="$(id -g)"
  fi
  GNOME_SHELL_WORK="$(mktemp -d /tmp/quorvel-gnome-shell-XXXXXX)"
  chmod 755 "$GNOME_SHELL_WORK"
  mkdir -p "$GNOME_SHELL_WORK/run" "$GNOME_SHELL_WORK/home/.config" "$GNOME_SHELL_WORK/home/.cache" \
    "$GNOME_SHELL_WORK/home/.local/share" "$GNOME_SHELL_WORK/share/gnome-shell/extensions"
  chmod 700 "$GNOME_SHELL_WORK/run"
  chown -R "$GNOME_SHELL_UID:$GNOME_SHELL_GID" "$GNOME_SHELL_WORK/run" "$GNOME_SHELL_WORK/home"
  unset WAYLAND_DISPLAY DISPLAY XAUTHORITY
  # The session bus outlives each shell, as a user's bus outlives a shell restart.
  gnome_shell_user_argv dbus-daemon --session --address="unix:path=$GNOME_SHELL_WORK/run/bus" \
    --nofork --nopidfile --print-address=1
  "${GNOME_SHELL_ARGV[@]}" >"$GNOME_SHELL_WORK/bus.address" 2>"$GNOME_SHELL_WORK/bus.log" &
  GNOME_SHELL_BUS_PID=$!
  if ! gnome_shell_wait_for 20 test -s "$GNOME_SHELL_WORK/bus.address"; then
    cat "$GNOME_SHELL_WORK/bus.log"
    echo "FAIL: the session bus did not start within 20 s"
    gnome_shell_stop
    return 1
  fi
}

gnome_shell_install() {
  gnome_shell_prepare || return 1
  cp -r "$1"/. "$GNOME_SHELL_WORK/share/gnome-shell/extensions/"
  chmod -R a+rX "$GNOME_SHELL_WORK/share"
}

# The shell's Xwayland child names its display and authority file.
gnome_shell_xwayland_found() {
  local pid args
  for pid in $(ps -o pid= --ppid "$GNOME_SHELL_PID"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xwayland ] || continue
    mapfile -d '' -t args <"/proc/$pid/cmdline" || continue
    local i
    for ((i = 1; i < ${#args[@]}; i++)); do
      case "${args[i]}" in
        :*) GNOME_SHELL_DISPLAY="${args[i]}" ;;
        -auth) GNOME_SHELL_XAUTHORITY="${args[i + 1]}" ;;
      esac
    done
    [ -n "${GNOME_SHELL_DISPLAY:-}" ] && [ -n "${GNOME_SHELL_XAUTHORITY:-}" ]
    return
  done
  return 1
}

gnome_shell_started() {
  grep -q "GNOME Shell started at" "$GNOME_SHELL_WORK/shell.log" && gnome_shell_xwayland_found
}

gnome_shell_start() {
  gnome_shell_prepare || return 1
  unset WAYLAND_DISPLAY DISPLAY XAUTHORITY GNOME_SHELL_DISPLAY GNOME_SHELL_XAUTHORITY
  local name="quorvel-gs-$$-$RANDOM" log="$GNOME_SHELL_WORK/shell.log"
  local shell=(gnome-shell --headless --wayland --wayland-display "$name"
    --virtual-monitor 1280x800)
  rm -f "$GNOME_SHELL_WORK/shell.pid" "$log"
  if [ "$(id -u)" -eq 0 ]; then
    cp "$GNOME_SHELL_SUPPORT/system-bus.conf" "$GNOME_SHELL_WORK/system-bus.conf"
    # In a mount namespace of its own: an empty /run/dbus for our system bus,
    # and, with no logind here, an empty /run/systemd so that the shell does
    # not take the machine's leftovers for a running logind.
    export GNOME_SHELL_WORK GNOME_SHELL_UID GNOME_SHELL_GID GNOME_SHELL_SYSTEM_SERVICES
    export -f gnome_shell_user_argv gnome_shell_wait_for
    unshare --mount --propagation private -- bash -c '
      set -u
      mount -t tmpfs tmpfs /run/dbus || exit 71
      pgrep -x systemd-logind >/dev/null || mount -t tmpfs tmpfs /run/systemd || exit 71
      dbus-daemon --config-file="$GNOME_SHELL_WORK/system-bus.conf" --nofork --nopidfile \
        --print-address=1 >"$GNOME_SHELL_WORK/system-bus.address" 2>/dev/null &
      bus=$!
      gnome_shell_wait_for 20 test -s "$GNOME_SHELL_WORK/system-bus.address" || { kill $bus; exit 72; }
      services=""
      if [ -n "${GNOME_SHELL_SYSTEM_SERVICES:-}" ]; then
        mkdir -p /run/systemd/seats
        DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$GNOME_SHELL_WORK/system-bus.address")" \
          bash -c "$GNOME_SHELL_SYSTEM_SERVICES" >"$GNOME_SHELL_WORK/system-services.log" 2>&1 &
        services=$!
        gnome_shell_wait_for 20 grep -qx ready "$GNOME_SHELL_WORK/system-services.log" ||
          { kill $services $bus; exit 73; }
      fi
      gnome_shell_user_argv "$@"
      "${GNOME_SHELL_ARGV[@]}" &
      echo $! >"$GNOME_SHELL_WORK/shell.pid"
      wait $!
      status=$?
      [ -n "$services" ] && { kill $services; wait $services; }
      kill $bus
      wait $bus
      exit $status' gnome-shell "${shell[@]}" >"$log" 2>&1 &
  else
    (
      gnome_shell_user_argv "${shell[@]}"
      "${GNOME_SHELL_ARGV[@]}" &
      echo $! >"$GNOME_SHELL_WORK/shell.pid"
      wait $!
    ) >"$log" 2>&1 &
  fi
  GNOME_SHELL_LAUNCHER_PID=$!
  local deadline=$((SECONDS + 60))
  GNOME_SHELL_PID=""
  until [ -n "$GNOME_SHELL_PID" ] && gnome_shell_started; do
    [ -z "$GNOME_SHELL_PID" ] && [ -s "$GNOME_SHELL_WORK/shell.pid" ] &&
      GNOME_SHELL_PID="$(cat "$GNOME_SHELL_WORK/shell.pid")"
    if ! kill -0 "$GNOME_SHELL_LAUNCHER_PID" 2>/dev/null; then
      tail -n 30 "$log"
      gnome_shell_skip "GNOME Shell exited at start on this machine (log above)"
    fi
    if ((SECONDS >= deadline)); then
      tail -n 30 "$log"
      echo "FAIL: GNOME Shell did not come up within 60 s"
      gnome_shell_stop
      return 1
    fi
    sleep 0.1
  done
  export WAYLAND_DISPLAY="$name" DISPLAY="$GNOME_SHELL_DISPLAY" XAUTHORITY="$GNOME_SHELL_XAUTHORITY"
  # The session opens on the overview, where a new window is not given the
  # focus; a user would leave it before working.
  if ! gnome_shell_wait_for 30 gnome_shell_overview_hidden; then
    tail -n 30 "$log"
    echo "FAIL: GNOME Shell's overview did not close within 30 s"
    gnome_shell_stop
    return 1
  fi
}

gnome_shell_overview_hidden() {
  local property=(--dest org.gnome.Shell --object-path /org/gnome/Shell
    --method org.freedesktop.DBus.Properties)
  [ "$(gnome_shell_as_user gdbus call --session "${property[@]}.Get" org.gnome.Shell OverviewActive)" = "(<false>,)" ] && return 0
  gnome_shell_as_user gdbus call --session "${property[@]}.Set" org.gnome.Shell OverviewActive "<false>"
  return 1
}

gnome_shell_stop_shell() {
  if [ -n "${GNOME_SHELL_PID:-}" ]; then
    kill "$GNOME_SHELL_PID" 2>/dev/null || true
    local deadline=$((SECONDS + 15))
    while kill -0 "$GNOME_SHELL_PID" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -9 "$GNOME_SHELL_PID" 2>/dev/null || true
    GNOME_SHELL_PID=""
  fi
  if [ -n "${GNOME_SHELL_LAUNCHER_PID:-}" ]; then
    # The launcher ends its system bus once the shell is gone.
    local deadline=$((SECONDS + 10))
    while kill -0 "$GNOME_SHELL_LAUNCHER_PID" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -9 "$GNOME_SHELL_LAUNCHER_PID" 2>/dev/null || true
    wait "$GNOME_SHELL_LAUNCHER_PID" 2>/dev/null || true
    GNOME_SHELL_LAUNCHER_PID=""
  fi
  unset WAYLAND_DISPLAY DISPLAY XAUTHORITY
}

gnome_shell_stop() {
  gnome_shell_stop_shell
  if [ -n "${GNOME_SHELL_BUS_PID:-}" ]; then
    kill "$GNOME_SHELL_BUS_PID" 2>/dev/null || true
    wait "$GNOME_SHELL_BUS_PID" 2>/dev/null || true
    GNOME_SHELL_BUS_PID=""
  fi
  if [ -n "${GNOME_SHELL_WORK:-}" ]; then
    rm -rf "$GNOME_SHELL_WORK"
    GNOME_SHELL_WORK=""
  fi
}

GNOME_SHELL_LOCK_SWITCH=lock-switch@quorvel.test

# The form the running version loads: imports before 45, an ES module from 45 on.
gnome_shell_install_lock_switch() {
  gnome_shell_prepare || return 1
  local major dir="$GNOME_SHELL_WORK/share/gnome-shell/extensions/$GNOME_SHELL_LOCK_SWITCH"
  major="$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9][0-9]*\).*/\1/p')"
  [ -n "$major" ] || { echo "FAIL: cannot tell GNOME Shell's version"; return 1; }
  mkdir -p "$dir"
  cat >"$dir/metadata.json" <<EOF
{"uuid": "$GNOME_SHELL_LOCK_SWITCH", "name": "Lock switch", "description": "Test only",
 "shell-version": ["$major"], "session-modes": ["user", "unlock-dialog"]}
EOF
  local body='
const iface = `<node><interface name="com.quorvel.test.LockSwitch">
  <method name="Lock"/><method name="Unlock"/></interface></node>`;
const methods = {
    Lock() {
        if (Main.sessionMode.currentMode !== "unlock-dialog")
            Main.sessionMode.pushMode("unlock-dialog");
    },
    Unlock() {
        if (Main.sessionMode.currentMode === "unlock-dialog")
            Main.sessionMode.popMode("unlock-dialog");
    },
};
let exported = null;
function enable() {
    exported = Gio.DBusExportedObject.wrapJSObject(iface, methods);
    exported.export(Gio.DBus.session, "/com/quorvel/test/LockSwitch");
}
function disable() {
    exported?.unexport();
    exported = null;
}'
  if ((major >= 45)); then
    cat >"$dir/extension.js" <<EOF
import Gio from 'gi://Gio';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
$body
export default class LockSwitch extends Extension {
    enable() { enable(); }
    disable() { disable(); }
}
EOF
  else
    cat >"$dir/extension.js" <<EOF
const {Gio} = imports.gi;
const Main = imports.ui.main;
$body
function init() {}
EOF
  fi
  chmod -R a+rX "$GNOME_SHELL_WORK/share"
}

gnome_shell_lock_call() {
  gnome_shell_as_user gdbus call --session --dest org.gnome.Shell \
    --object-path /com/quorvel/test/LockSwitch --method "com.quorvel.test.LockSwitch.$1" >/dev/null
}
gnome_shell_lock() { gnome_shell_lock_call Lock; }
gnome_shell_unlock() { gnome_shell_lock_call Unlock; }
