#!/usr/bin/env bash
# The gnome_shell foreground source under a real GNOME Shell, as an ordinary
# user, through foreground_probe:
#   - a shell that runs without our extension: the source enables both forms
#     for the user (other entries of enabled-extensions kept, none twice, ours
#     taken out of disabled-extensions) and says the extension loads at the
#     next log-in when its files are installed (in a system data folder or the
#     user's), and that it is needed when they are not;
#   - a shell that has the extension and cannot run it (it fails to load): the
#     source says it is needed and logs the shell's error;
#   - the next log-in, a new shell on the same settings: it loads the extension
#     the source enabled, and the source serves at once;
#   - the first log-in after install, the files there but the extension not
#     enabled: the source enables it in the running shell and serves at once,
#     with no word of a next log-in; a native Wayland program and then an
#     XWayland one are read as the window in front with their titles (a title
#     change too), and the native one is closed through the shell;
#   - the shell's lock-screen mode turns the extension off: nothing is in
#     front, the source stays on the shell and says why once in its log, and it
#     serves again when the mode ends; the user disabling the extension leaves
#     nothing in front and the source saying the extension is needed, and
#     enabling it serves again; all in the same run of the probe;
#   - the extension answers no one but the holder of the program's bus name:
#     another client's calls are refused (no window closed), and what is in
#     front is never broadcast; another process holding that name when the
#     source starts is noticed and said;
#   - the source reports the shell lost when it leaves the bus.
#   tests/platform/gnome_shell_source.sh BUILD_DIR
# Exits 77 with the reason when this machine cannot run GNOME Shell.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
PROBE="$BUILD/tests/foreground_probe"
[ -x "$PROBE" ] || { echo "gnome_shell source: FAILED: no $PROBE (build foreground_probe)"; exit 1; }
for tool in gtk3-demo xterm cmake; do
  command -v "$tool" >/dev/null || { echo "gnome_shell source: FAILED: $tool is missing (scripts/setup)"; exit 1; }
done
PYTHON=/usr/bin/python3
"$PYTHON" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
  { echo "gnome_shell source: FAILED: $PYTHON has no GObject bindings (python3-gi)"; exit 1; }

source "$ROOT/tests/support/gnome_shell.sh"

MODULE=focus-reader@quorvel.app
LEGACY=focus-reader-legacy@quorvel.app
T="$(mktemp -d /tmp/quorvel-gs-test-XXXXXX)"
chmod 755 "$T"
PIDS=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  local pid
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  gnome_shell_stop
  rm -rf "$T"
}
trap cleanup EXIT

fail() {
  echo "gnome_shell source: FAILED: $*"
  local f
  for f in "$T"/*.out "$T"/*.err "${GNOME_SHELL_WORK:-/nonexistent}/shell.log"; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  exit 1
}

# Both forms, assembled by the build's own step.
cmake -DOUT="$T/extensions" -P "$ROOT/data/gnome-shell/assemble.cmake"
# Run by the user wherever the checkout lives.
chmod 755 "$T"
install -m 755 "$PROBE" "$T/foreground_probe"
PROBE="$T/foreground_probe"

setting() { gnome_shell_as_user gsettings get org.gnome.shell "$1"; }
# Whether the shell exports our extension's object (asking it anything else
# is refused to a test's client).
extension_exported() {
  gnome_shell_as_user gdbus introspect --session --dest org.gnome.Shell \
    --object-path /com/quorvel/Foreground | grep -qF com.quorvel.Foreground1
}
# A call of another client of the bus to the extension; its output.
stranger_calls() {
  gnome_shell_as_user gdbus call --session --dest org.gnome.Shell \
    --object-path /com/quorvel/Foreground --method "com.quorvel.Foreground1.$1" "${@:2}" 2>&1 || true
}
# Another process of the user's that takes the program's bus name, then
# prints "ready".
cat >"$T/squatter.py" <<'EOF'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
got = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", GLib.Variant("(su)", ("com.quorvel.app.Foreground", 4)),
                    GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
if got != 1:
    sys.exit("the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
EOF
chmod 644 "$T/squatter.py"

# probe_once NAME [VAR=VALUE...]: runs the probe, asks for its problem once
# and ends it; its output in $T/NAME.out.
probe_once() {
  local name="$1"
  shift
  printf 'problem\n' | gnome_shell_as_user env "$@" timeout 30 "$PROBE" gnome_shell \
    >"$T/$name.out" 2>"$T/$name.err" || true
}
# told NAME LINE: the probe run NAME printed LINE.
told() { grep -qxF -- "$2" "$T/$1.out"; }
# What the source waits for, in the words the user reads.
NEEDS="waiting: Install and enable the Quorvel GNOME Shell extension, then log out and in once. Until then only X11 programs are counted."
AT_LOG_IN="waiting: The Quorvel GNOME Shell extension is enabled; GNOME Shell loads it when you next log in. Log out and in once. Until then only X11 programs are counted."

echo "gnome_shell source: a shell without our extension"
gnome_shell_prepare
gnome_shell_as_user gsettings set org.gnome.shell enabled-extensions "['other@example.org', '$MODULE']"
gnome_shell_as_user gsettings set org.gnome.shell disabled-extensions "['$LEGACY', 'gone@example.org']"
gnome_shell_start
# Installed after the shell started: it never looks again until the next start.
gnome_shell_install "$T/extensions"

# Only the system data folder has the files: the probe's without it sees none.
probe_once missing XDG_DATA_DIRS=/usr/local/share:/usr/share
told missing "started none" && told missing "problem $NEEDS" ||
  fail "with no extension files the source did not say the extension is needed"

probe_once installed
told installed "started none" && told installed "problem $AT_LOG_IN" ||
  fail "with the files installed the source did not say the extension loads at the next log-in"
[ "$(setting enabled-extensions)" = "['other@example.org', '$MODULE', '$LEGACY']" ] ||
  fail "enabled-extensions is $(setting enabled-extensions)"
[ "$(setting disabled-extensions)" = "['gone@example.org']" ] ||
  fail "disabled-extensions is $(setting disabled-extensions)"

# The user's own data folder counts too.
USER_EXTENSIONS="$GNOME_SHELL_WORK/home/.local/share/gnome-shell/extensions"
gnome_shell_as_user mkdir -p "$USER_EXTENSIONS"
gnome_shell_as_user cp -r "$T/extensions/$LEGACY" "$USER_EXTENSIONS/"
probe_once user_installed XDG_DATA_DIRS=/usr/local/share:/usr/share
told user_installed "problem $AT_LOG_IN" ||
  fail "with the files in the user's data folder the source did not say the extension loads at the next log-in"
# Per-user extensions make the next shell ask the extensions website for updates.
rm -rf "$USER_EXTENSIONS"
gnome_shell_stop_shell

echo "gnome_shell source: a shell that has our extension and cannot run it"
SHARED_EXTENSIONS="$GNOME_SHELL_WORK/share/gnome-shell/extensions"
for uuid in "$MODULE" "$LEGACY"; do
  echo "throw new Error('broken on purpose');" >>"$SHARED_EXTENSIONS/$uuid/foreground.js"
done
gnome_shell_start
probe_once broken
told broken "started none" && told broken "problem $NEEDS" ||
  fail "with an extension the shell cannot run the source did not say the extension is needed"
grep -qF "GNOME Shell cannot run the Quorvel extension: broken on purpose" "$T/broken.err" ||
  fail "the source did not log the shell's error"
gnome_shell_stop_shell
gnome_shell_install "$T/extensions"

echo "gnome_shell source: the next log-in, with the extension the source enabled"
gnome_shell_start
gnome_shell_wait_for 30 extension_exported ||
  fail "GNOME Shell did not load the extension the source enabled"
probe_once next_log_in
told next_log_in "started none" && told next_log_in "problem none" ||
  fail "the source did not serve with the extension loaded"

echo "gnome_shell source: another process holds the program's bus name"
gnome_shell_spawn "$T/squatter.log" "$PYTHON" "$T/squatter.py"
SQUATTER_PID=$GNOME_SHELL_SPAWNED
PIDS+=("$SQUATTER_PID")
gnome_shell_wait_for 30 grep -qx ready "$T/squatter.log" || fail "the squatter did not take the name"
probe_once taken
told taken "started not_offered" ||
  fail "the source served though another process holds its bus name"
grep -qF "gnome_shell: the bus name com.quorvel.app.Foreground is held by another process (" "$T/taken.err" &&
  grep -qF "pid $SQUATTER_PID, " "$T/taken.err" &&
  grep -qF "); the window in front is not read through GNOME Shell" "$T/taken.err" ||
  fail "the source did not say who holds its bus name"
kill "$SQUATTER_PID"
gnome_shell_wait_for 30 eval "! kill -0 $SQUATTER_PID" || fail "the squatter did not end"
gnome_shell_stop_shell

echo "gnome_shell source: the first log-in after install, the extension not yet enabled"
gnome_shell_install_lock_switch || fail "the lock switch could not be installed"
gnome_shell_as_user gsettings set org.gnome.shell enabled-extensions "['$GNOME_SHELL_LOCK_SWITCH']"
gnome_shell_as_user gsettings set org.gnome.shell disabled-extensions "[]"
gnome_shell_start
gnome_shell_wait_for 30 gnome_shell_as_user gdbus introspect --session --dest org.gnome.Shell \
  --object-path /com/quorvel/test/LockSwitch || fail "GNOME Shell did not load the lock switch"
extension_exported && fail "the shell runs our extension before the source enabled it"

mkfifo "$T/probe.in" "$T/title.in"
chmod 666 "$T/title.in"
gnome_shell_user_argv "$PROBE" gnome_shell
"${GNOME_SHELL_ARGV[@]}" <"$T/probe.in" >"$T/probe.out" 2>"$T/probe.err" &
PROBE_PID=$!
PIDS+=("$PROBE_PID")
exec 7>"$T/probe.in"
said() { grep -qxE -- "$1" "$T/probe.out"; }
# said_after N PATTERN: a line after the first N says PATTERN.
said_after() { tail -n "+$(($1 + 1))" "$T/probe.out" | grep -qxE -- "$2"; }
# in_front PATTERN: the latest reading says PATTERN.
in_front() { grep '^front ' "$T/probe.out" | tail -n 1 | grep -qxE -- "front $1"; }
# logged N TEXT: the probe's log has TEXT in exactly N lines.
logged() { [ "$(grep -cF -- "$2" "$T/probe.err")" -eq "$1" ]; }
# problem_is WHAT: the source tells WHAT (a name, and for a wait what the user
# is told) when asked, in a line after the last.
problem_is() {
  local lines
  lines="$(wc -l <"$T/probe.out")"
  echo problem >&7
  gnome_shell_wait_for 30 said_after "$lines" "problem [a-z_]+(: .*)?" || fail "the probe did not tell its problem"
  said_after "$lines" "problem $1"
}
gnome_shell_wait_for 30 said "started none" || fail "the probe did not start serving"
problem_is none || fail "the source did not serve at once: $(tail -n 1 "$T/probe.out")"
logged 0 "next log-in" || fail "the source spoke of a next log-in though the extension answers"
gnome_shell_wait_for 30 extension_exported ||
  fail "the running shell does not run our extension after the source enabled it"
# Everything the shell broadcasts from now on (without the probe's input:
# the probe ends when that closes).
gnome_shell_spawn "$T/monitor.out" gdbus monitor --session --dest org.gnome.Shell 7>&-
PIDS+=("$GNOME_SHELL_SPAWNED")
gnome_shell_wait_for 30 grep -q "is owned by" "$T/monitor.out" || fail "gdbus monitor did not start"

gnome_shell_spawn "$T/demo.err" env GDK_BACKEND=wayland gtk3-demo
DEMO_PID=$GNOME_SHELL_SPAWNED
PIDS+=("$DEMO_PID")
gnome_shell_wait_for 30 said "front $DEMO_PID /usr/bin/gtk3-demo .+" ||
  fail "the native Wayland gtk3-demo ($DEMO_PID) was not read in front"
forged="$(stranger_calls CloseWindowsOf "$DEMO_PID")"
grep -q AccessDenied <<<"$forged" || fail "another client's CloseWindowsOf was not refused: $forged"
kill -0 "$DEMO_PID" || fail "gtk3-demo ended on another client's call"
forged="$(stranger_calls GetFocus)"
grep -q AccessDenied <<<"$forged" || fail "another client's GetFocus was not refused: $forged"

# xterm renames itself when told to, once it is in front.
gnome_shell_spawn "$T/xterm.err" xterm -T "first title" \
  -e sh -c "read go <'$T/title.in'; printf '\\033]2;second title\\007'; sleep 300"
XTERM_PID=$GNOME_SHELL_SPAWNED
PIDS+=("$XTERM_PID")
gnome_shell_wait_for 30 said "front $XTERM_PID /usr/bin/xterm first title" ||
  fail "the XWayland xterm ($XTERM_PID) was not read in front"
echo go >"$T/title.in"
gnome_shell_wait_for 30 said "front $XTERM_PID /usr/bin/xterm second title" ||
  fail "the xterm's new title was not read"

echo "close $DEMO_PID" >&7
gnome_shell_wait_for 30 said "closed $DEMO_PID [1-9][0-9]*" ||
  fail "no window of gtk3-demo was asked to close"
gnome_shell_wait_for 30 eval "! kill -0 $DEMO_PID" || fail "gtk3-demo did not end when asked to close"
echo "close 1" >&7
gnome_shell_wait_for 30 said "closed 1 0" || fail "a process without windows was not answered with 0"

echo "gnome_shell source: the lock screen turns the extension off, and unlocking brings it back"
gnome_shell_wait_for 30 in_front "$XTERM_PID /usr/bin/xterm second title" ||
  fail "the xterm was not in front after gtk3-demo closed"
LOCKED_TEXT="stopped answering (the shell turned it off, as it does while the screen is locked)"
lines="$(wc -l <"$T/probe.out")"
gnome_shell_lock || fail "the shell did not take its lock-screen mode"
gnome_shell_wait_for 30 said_after "$lines" "front none" ||
  fail "the xterm stayed in front while the screen was locked"
problem_is none || fail "the source did not stay on the shell while it was locked"
gnome_shell_wait_for 30 logged 1 "$LOCKED_TEXT" || fail "the source did not log once why nothing is in front"
echo "close $XTERM_PID" >&7
gnome_shell_wait_for 30 said "closed $XTERM_PID none" || fail "the source claimed to close windows while locked"
gnome_shell_unlock || fail "the shell did not leave its lock-screen mode"
gnome_shell_wait_for 30 logged 1 "the Quorvel extension answers" ||
  fail "the source did not serve again after the unlock"
logged 1 "$LOCKED_TEXT" || fail "the lock was logged more than once"
# A window that comes after the unlock is read.
gnome_shell_spawn "$T/xterm2.err" xterm -T "after the lock" -e sleep 300
XTERM2_PID=$GNOME_SHELL_SPAWNED
PIDS+=("$XTERM2_PID")
gnome_shell_wait_for 30 said "front $XTERM2_PID /usr/bin/xterm after the lock" ||
  fail "a window after the unlock was not read in front"

echo "gnome_shell source: the user disables the extension, and enables it again"
lines="$(wc -l <"$T/probe.out")"
for uuid in "$MODULE" "$LEGACY"; do gnome_shell_as_user gnome-extensions disable "$uuid" || true; done
gnome_shell_wait_for 30 said_after "$lines" "front none" ||
  fail "the window stayed in front with the extension disabled"
problem_is "$NEEDS" || fail "the source did not say the extension is needed"
gnome_shell_wait_for 30 logged 1 "it was turned off in GNOME Shell" ||
  fail "the source did not log once that the extension was turned off"
# The shell's broadcast of that change comes after everything it sent before.
gnome_shell_wait_for 30 grep -q ExtensionStateChanged "$T/monitor.out" ||
  fail "gdbus monitor heard nothing of the shell"
! grep -F com.quorvel.Foreground1 "$T/monitor.out" ||
  fail "the extension told every client of the bus what is in front"
lines="$(wc -l <"$T/probe.out")"
for uuid in "$MODULE" "$LEGACY"; do gnome_shell_as_user gnome-extensions enable "$uuid" || true; done
gnome_shell_wait_for 30 said_after "$lines" "front $XTERM2_PID /usr/bin/xterm after the lock" ||
  fail "the window in front was not read again once the extension was enabled"
problem_is none || fail "the source did not serve again once the extension was enabled"

echo "gnome_shell source: the shell leaves the bus"
lines="$(wc -l <"$T/probe.out")"
gnome_shell_stop_shell
gnome_shell_wait_for 30 said_after "$lines" "front none" || fail "the reading stayed after the shell left"
problem_is lost || fail "the source did not report the shell lost"
lines="$(wc -l <"$T/probe.out")"
echo "close $XTERM2_PID" >&7
gnome_shell_wait_for 30 said_after "$lines" "closed $XTERM2_PID none" ||
  fail "a lost source still claimed to close windows"
exec 7>&-
gnome_shell_wait_for 30 eval "! kill -0 $PROBE_PID" || fail "the probe did not end at the end of its input"
echo "gnome_shell source: passed"
