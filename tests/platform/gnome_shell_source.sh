#!/usr/bin/env bash
# The gnome_shell foreground source under a real GNOME Shell, as an ordinary
# user, through foreground_probe:
#   - a shell that runs without our extension: the source enables both forms
#     for the user (other entries of enabled-extensions kept, none twice, ours
#     taken out of disabled-extensions) and says the extension loads at the
#     next log-in when its files are installed (in a system data folder or the
#     user's), and that it is needed when they are not;
#   - the next log-in, a new shell on the same settings: it loads the extension
#     the source enabled, a native Wayland program and then an XWayland one are
#     read as the window in front with their titles (a title change too), the
#     native one is closed through the shell, and the source reports the shell
#     lost when it leaves the bus.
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

# probe_once NAME [VAR=VALUE...]: runs the probe with nothing on its standard
# input; its output in $T/NAME.out.
probe_once() {
  local name="$1"
  shift
  gnome_shell_as_user env "$@" timeout 30 "$PROBE" gnome_shell </dev/null \
    >"$T/$name.out" 2>"$T/$name.err" || true
}

echo "gnome_shell source: a shell without our extension"
gnome_shell_prepare
gnome_shell_as_user gsettings set org.gnome.shell enabled-extensions "['other@example.org', '$MODULE']"
gnome_shell_as_user gsettings set org.gnome.shell disabled-extensions "['$LEGACY', 'gone@example.org']"
gnome_shell_start
# Installed after the shell started: it never looks again until the next start.
gnome_shell_install "$T/extensions"

# Only the system data folder has the files: the probe's without it sees none.
probe_once missing XDG_DATA_DIRS=/usr/local/share:/usr/share
[ "$(head -n1 "$T/missing.out")" = "started needs_extension" ] ||
  fail "with no extension files the source did not say the extension is needed"

probe_once installed
[ "$(head -n1 "$T/installed.out")" = "started extension_at_log_in" ] ||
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
[ "$(head -n1 "$T/user_installed.out")" = "started extension_at_log_in" ] ||
  fail "with the files in the user's data folder the source did not say the extension loads at the next log-in"
# Per-user extensions make the next shell ask the extensions website for updates.
rm -rf "$USER_EXTENSIONS"
gnome_shell_stop_shell

echo "gnome_shell source: the next log-in, with the extension the source enabled"
gnome_shell_start
gnome_shell_wait_for 30 gnome_shell_as_user gdbus call --session --dest org.gnome.Shell \
  --object-path /com/quorvel/Foreground --method com.quorvel.Foreground1.GetFocus ||
  fail "GNOME Shell did not load the extension the source enabled"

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
gnome_shell_wait_for 30 said "started none" || fail "the probe did not start serving"

gnome_shell_spawn "$T/demo.err" env GDK_BACKEND=wayland gtk3-demo
DEMO_PID=$GNOME_SHELL_SPAWNED
PIDS+=("$DEMO_PID")
gnome_shell_wait_for 30 said "front $DEMO_PID /usr/bin/gtk3-demo .+" ||
  fail "the native Wayland gtk3-demo ($DEMO_PID) was not read in front"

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

echo "gnome_shell source: the shell leaves the bus"
lines="$(wc -l <"$T/probe.out")"
gnome_shell_stop_shell
gnome_shell_wait_for 30 said_after "$lines" "front none" || fail "the reading stayed after the shell left"
echo problem >&7
gnome_shell_wait_for 30 said "problem lost" || fail "the source did not report the shell lost"
echo "close $XTERM_PID" >&7
gnome_shell_wait_for 30 said "closed $XTERM_PID none" || fail "a lost source still claimed to close windows"
exec 7>&-
gnome_shell_wait_for 30 eval "! kill -0 $PROBE_PID" || fail "the probe did not end at the end of its input"
echo "gnome_shell source: passed"
