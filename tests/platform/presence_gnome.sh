#!/usr/bin/env bash
# The presence sources under a real headless GNOME Shell, as an ordinary user,
# through presence_probe:
#   - mutter_idle, with a 1.5 s threshold: idle without input; present again
#     at pointer motion made through Mutter's remote-desktop interface (a
#     virtual pointer, input as the shell sees any other); idle again after
#     the threshold; a new threshold starts from present, and one the idle
#     time has passed is idle at once; lost when the shell leaves the bus.
#   - screensaver and logind: GNOME Shell offers its screen lock only on a
#     systemd machine with GDM on the system bus. As root the shell's system
#     bus is its own, and stand-ins for logind and GDM serve there (where
#     tests/support/gnome_shell.sh runs GNOME_SHELL_SYSTEM_SERVICES): locking
#     through org.gnome.ScreenSaver.Lock reads as locked through the shell's
#     screen shield, and through the lock hint the shell gives logind;
#     unlocking reads as present. Without a screen lock and a session
#     manager, the screensaver source is not offered and starts no service to
#     find out (org.gnome.ScreenSaver is one the bus could start).
#   tests/platform/presence_gnome.sh BUILD_DIR
# Exits 77 with the reason when this machine cannot run GNOME Shell.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
PROBE="$BUILD/tests/presence_probe"
PYTHON=/usr/bin/python3
[ -x "$PROBE" ] || { echo "presence (GNOME): FAILED: no $PROBE (build presence_probe)"; exit 1; }

source "$ROOT/tests/support/gnome_shell.sh"

T="$(mktemp -d /tmp/quorvel-presence-gs-XXXXXX)"
chmod 755 "$T"
PIDS=()
cleanup() {
  exec 7>&- 8>&- 9>&- 2>/dev/null || true
  local pid
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  gnome_shell_stop
  rm -rf "$T"
}
trap cleanup EXIT

fail() {
  echo "presence (GNOME): FAILED: $*"
  local f
  for f in "$T"/*.out "$T"/*.err "${GNOME_SHELL_WORK:-/nonexistent}/shell.log"; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  exit 1
}

"$PYTHON" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
  fail "$PYTHON has no GObject bindings (python3-gi)"

# Run by the user wherever the checkout lives.
install -m 755 "$PROBE" "$T/presence_probe"
PROBE="$T/presence_probe"

# Moves the pointer through a remote-desktop session of Mutter's own.
cat >"$T/move_pointer.py" <<'PY'
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)

def call(path, interface, method, args=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, 10000, None)

session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
               "CreateSession").unpack()[0]
interface = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, interface, "Start")
call(session, interface, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (7.0, 5.0)))
call(session, interface, "Stop")
PY
chmod 644 "$T/move_pointer.py"

session_call() { gnome_shell_as_user gdbus call --session "$@"; }
has_owner() {
  [ "$(session_call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1")" = "(true,)" ]
}

# Read by gnome_shell_start as root: logind and GDM on the shell's system bus,
# this process's session the user's display session.
export GNOME_SHELL_SYSTEM_SERVICES="exec $PYTHON '$HERE/standins/logind.py' \"\$DBUS_SYSTEM_BUS_ADDRESS\" \
  --session 2 --by-pid 2 --user-display 2 --with-gdm --no-input"
gnome_shell_start

echo "presence (GNOME): mutter_idle"
mkfifo "$T/probe.in"
gnome_shell_user_argv "$PROBE" mutter_idle 1500
"${GNOME_SHELL_ARGV[@]}" <"$T/probe.in" >"$T/probe.out" 2>"$T/probe.err" &
PROBE_PID=$!
PIDS+=("$PROBE_PID")
exec 7>"$T/probe.in"
said() { grep -qxE -- "$1" "$T/probe.out"; }
# said_after N PATTERN: a line after the first N says PATTERN.
said_after() { tail -n "+$(($1 + 1))" "$T/probe.out" | grep -qxE -- "$2"; }
lines() { wc -l <"$T/probe.out"; }

gnome_shell_wait_for 30 said "started none" || fail "the probe did not start serving"
gnome_shell_wait_for 30 said "absence idle inhibited=0" || fail "no input for the threshold did not read as idle"

n="$(lines)"
gnome_shell_as_user "$PYTHON" "$T/move_pointer.py" >"$T/move.out" 2>"$T/move.err" ||
  fail "Mutter's remote desktop did not move the pointer"
gnome_shell_wait_for 30 said_after "$n" "absence present inhibited=0" ||
  fail "pointer motion did not read as present"
n="$(lines)"
gnome_shell_wait_for 30 said_after "$n" "absence idle inhibited=0" ||
  fail "the threshold without input after the motion did not read as idle again"

# Ten minutes will not pass here; the change itself says present.
n="$(lines)"
echo "away_after 600000" >&7
gnome_shell_wait_for 30 said_after "$n" "absence present inhibited=0" ||
  fail "a new threshold did not start from present"
n="$(lines)"
echo "away_after 1000" >&7
gnome_shell_wait_for 30 said_after "$n" "absence idle inhibited=0" ||
  fail "a threshold the idle time had passed did not read as idle"

echo "presence (GNOME): screensaver and logind"
gnome_shell_as_user timeout 30 "$PROBE" screensaver 1500 </dev/null \
  >"$T/screensaver-once.out" 2>"$T/screensaver-once.err" || true
if has_owner org.gnome.Shell.ScreenShield; then
  [ "$(head -n1 "$T/screensaver-once.out")" = "started none" ] ||
    fail "the screen shield is on the bus and the screensaver source did not start"
  # follow NAME: the probe of source NAME in the background, fed through fd 8 or 9.
  follow() {
    mkfifo "$T/$1.in"
    gnome_shell_user_argv "$PROBE" "$1" 1500
    # The system bus the shell was given is in its mount namespace.
    [ "$1" = logind ] && GNOME_SHELL_ARGV=(nsenter --target "$GNOME_SHELL_PID" --mount -- "${GNOME_SHELL_ARGV[@]}")
    "${GNOME_SHELL_ARGV[@]}" <"$T/$1.in" >"$T/$1.out" 2>"$T/$1.err" &
    PIDS+=("$!")
  }
  told() { grep -qxE -- "$2" "$T/$1.out"; }
  told_after() { tail -n "+$(($2 + 1))" "$T/$1.out" | grep -qxE -- "$3"; }
  sources=(screensaver)
  follow screensaver
  exec 8>"$T/screensaver.in"
  if [ -s "${GNOME_SHELL_WORK}/system-services.log" ]; then
    sources+=(logind)
    follow logind
    exec 9>"$T/logind.in"
  else
    echo "presence (GNOME): this shell's system bus is the machine's: logind's lock hint is not followed here"
  fi
  for source in "${sources[@]}"; do
    gnome_shell_wait_for 30 told "$source" "absence present inhibited=0" ||
      fail "the $source source did not start present"
  done
  session_call --dest org.gnome.Shell.ScreenShield --object-path /org/gnome/ScreenSaver \
    --method org.gnome.ScreenSaver.Lock >/dev/null || fail "GNOME Shell did not lock"
  for source in "${sources[@]}"; do
    gnome_shell_wait_for 30 told "$source" "absence locked inhibited=0" ||
      fail "the locked screen was not read as locked by the $source source"
  done
  marks=()
  for source in "${sources[@]}"; do marks+=("$(wc -l <"$T/$source.out")"); done
  session_call --dest org.gnome.Shell.ScreenShield --object-path /org/gnome/ScreenSaver \
    --method org.gnome.ScreenSaver.SetActive false >/dev/null || fail "GNOME Shell did not unlock"
  for i in "${!sources[@]}"; do
    gnome_shell_wait_for 30 told_after "${sources[i]}" "${marks[i]}" "absence present inhibited=0" ||
      fail "the unlocked screen was not read as present by the ${sources[i]} source"
  done
  exec 8>&- 9>&-
else
  echo "presence (GNOME): this GNOME Shell has no screen lock (it offers one only on a systemd" \
    "machine with GDM on the system bus) and no session manager runs: nothing here can lock"
  [ "$(cat "$T/screensaver-once.out")" = "started not_offered" ] ||
    fail "with no screen saver and no session manager the screensaver source said $(cat "$T/screensaver-once.out")"
  ! has_owner org.gnome.ScreenSaver || fail "the source started org.gnome.ScreenSaver to ask it"
fi

echo "presence (GNOME): the shell leaves the bus"
gnome_shell_stop_shell
gnome_shell_wait_for 30 said "lost" || fail "the source did not report the idle monitor lost"
exec 7>&-
gnome_shell_wait_for 30 eval "! kill -0 $PROBE_PID" || fail "the probe did not end at the end of its input"
echo "presence (GNOME): passed"
