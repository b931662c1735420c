#!/bin/bash
# The KWin source under a real KWin Wayland session: foreground_probe runs it
# beside a Wayland and an X11 client and must name the right programs as they
# come to the front and change titles, close their windows through KWin,
# refuse readings from anyone but KWin, leave nothing behind when it cannot
# serve or stops, take over from a run that crashed, and report KWin's loss.
# Another process holding the program's bus name is noticed and said, and
# hears nothing from KWin: not even from a script a crashed run left behind.
#   tests/platform/kwin_source.sh BUILD_DIR
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: kwin_source.sh BUILD_DIR}" && pwd)"
probe="$build/tests/foreground_probe"
script="$here/../../data/kwin/quorvel-foreground.js"
[ -x "$probe" ] || { echo "FAIL: $probe is not built"; exit 1; }
[ -f "$script" ] || { echo "FAIL: $script is missing"; exit 1; }

# shellcheck source-path=SCRIPTDIR source=../support/kwin.sh
source "$here/../support/kwin.sh"
for tool in weston-terminal xterm gdbus; do
  command -v "$tool" >/dev/null || kwin_skip "$tool is not installed (scripts/setup installs it)"
done
python=/usr/bin/python3
"$python" -c 'import gi' 2>/dev/null || kwin_skip "$python has no GObject bindings (python3-gi)"

passed=0
failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $what"
  else
    failed=$((failed + 1))
    echo "FAIL - $what"
  fi
}

started=()    # process ids of everything this run started as the user
probe_fds=()  # our ends of the probes' input: no child may hold one open
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  kwin_stop
}
trap cleanup EXIT
trap 'exit 1' INT TERM

kwin_start || exit 1
work="$KWIN_WORK"
run="$KWIN_WORK/run"
# Readable by the user wherever the checkout lives.
cp "$script" "$work/quorvel-foreground.js"
chmod 644 "$work/quorvel-foreground.js"
install -m 755 "$probe" "$work/foreground_probe"
probe="$work/foreground_probe"
# Another process of the user's that takes the program's bus name and prints
# "ready", then every call made to it.
cat >"$work/squatter.py" <<'EOF'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
XML = """<node><interface name="com.quorvel.Foreground1">
<method name="Activated"><arg type="i"/><arg type="s"/><arg type="s"/></method>
<method name="Closed"><arg type="i"/><arg type="i"/></method>
</interface></node>"""
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def on_call(connection, sender, path, iface, method, args, invocation):
    print("call", method, *args.unpack(), flush=True)
    invocation.return_value(None)
bus.register_object("/com/quorvel/Foreground", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                    on_call, None, None)
got = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", GLib.Variant("(su)", ("com.quorvel.app.Foreground", 4)),
                    GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
if got != 1:
    sys.exit("the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
EOF
chmod 644 "$work/squatter.py"
weston_path="$(readlink -f "$(command -v weston-terminal)")"
xterm_path="$(readlink -f "$(command -v xterm)")"

# in_background CMD...: CMD in the background without our ends of the
# probes' input.
in_background() {
  (
    for fd in "${probe_fds[@]}"; do exec {fd}>&-; done
    "$@"
  ) <&0 & # a job's input is otherwise /dev/null
}

# start_probe TAG [VAR=VALUE...]: runs the probe as TAG with its input on
# the descriptor in PROBE_IN; PROBE_PID is its process id.
start_probe() {
  local tag="$1"
  shift
  mkfifo "$work/$tag.in"
  # Read-write: opening it never waits for the probe, and closing it is the
  # probe's end of input.
  exec {PROBE_IN}<>"$work/$tag.in"
  probe_fds+=("$PROBE_IN")
  in_background kwin_as_user_pid "$work/$tag.pid" \
    env QUORVEL_KWIN_SCRIPT="$work/quorvel-foreground.js" "$@" \
    "$probe" kwin <"$work/$tag.in" >"$work/$tag.out" 2>"$work/$tag.err"
  PROBE_PID="$(kwin_pid_in "$work/$tag.pid")" || return 1
  started+=("$PROBE_PID")
}

# launch TAG CMD...: a client as the user; LAUNCHED is its process id.
launch() {
  local tag="$1"
  shift
  in_background kwin_as_user_pid "$work/$tag.pid" "$@" >"$work/$tag.log" 2>&1
  LAUNCHED="$(kwin_pid_in "$work/$tag.pid")" || return 1
  started+=("$LAUNCHED")
}

has_line() { grep -qx -- "$2" "$work/$1.out"; }
last_front() { grep '^front ' "$work/$1.out" | tail -n 1; }
front_is() { [[ "$(last_front "$1")" =~ ^"front $2 $3"( |$) ]]; }
front_none() { [ "$(last_front "$1")" = "front none" ]; }
await_front() { kwin_wait_for 15 front_is "$@"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
script_loaded() {
  [ "$(kwin_as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded \
    quorvel-foreground)" = true ]
}
name_owned() {
  kwin_as_user gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    com.quorvel.app.Foreground | grep -q true
}
# The probe answers on one line; what it printed before it is in order.
probe_says() {
  echo "$2" >&"$3"
  kwin_wait_for 10 has_line "$1" "$4"
}
activate() {
  kwin_script "activate-$1" "
var windows = typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    if (windows[i].pid !== $1) continue;
    if (workspace.activeWindow !== undefined) workspace.activeWindow = windows[i];
    else workspace.activeClient = windows[i];
}"
}
no_close_scripts_left() { ! compgen -G "$run/quorvel-close-*" >/dev/null; }
no_script_copy_left() { ! compgen -G "$run/quorvel-foreground-*" >/dev/null; }
# start_squatter TAG: the squatter runs as TAG and holds the name; SQUATTER is its pid.
start_squatter() {
  launch "$1" "$python" "$work/squatter.py" || return 1
  SQUATTER=$LAUNCHED
  kwin_wait_for 10 grep -qx ready "$work/$1.log"
}
# held_and_said TAG PID: the probe TAG stood aside and said that PID holds the name.
held_and_said() {
  has_line "$1" "started not_offered" &&
    grep -qF "kwin: the bus name com.quorvel.app.Foreground is held by another process (" "$work/$1.err" &&
    grep -qF "pid $2, " "$work/$1.err" &&
    grep -qF "); the window in front is not read through KWin" "$work/$1.err"
}

# Sessions that cannot serve: nothing may be left in them.
while IFS='|' read -r what script_file bus; do
  [ -n "$what" ] || continue
  wrap=()
  [ "$bus" = own ] && wrap=(dbus-run-session --)
  out="$(kwin_as_user env QUORVEL_KWIN_SCRIPT="$script_file" "${wrap[@]}" \
    timeout 30 "$probe" kwin </dev/null 2>&1)"
  check "not offered: $what" grep -qx "started not_offered" <<<"$out"
  if [ "$bus" = kwin ]; then
    check "not offered, nothing left in KWin's session: $what" \
      eval '! script_loaded && ! name_owned'
  fi
done <<CASES
a session bus without KWin|$work/quorvel-foreground.js|own
a script that is not there|$work/missing/quorvel-foreground.js|kwin
CASES

# Another process took the name first: the probe says so and stands aside.
start_squatter squatter_first || { echo "FAIL: the squatter did not take the name"; exit 1; }
start_probe taken
check "a name held by another process is noticed and said" \
  kwin_wait_for 15 held_and_said taken "$SQUATTER"
check "with the name held elsewhere no script is loaded" eval '! script_loaded'
kill "$SQUATTER"
kwin_wait_for 10 ended "$SQUATTER"
check "the name's holder heard nothing" eval "! grep -q '^call' '$work/squatter_first.log'"

# The main run: a Wayland client, then an X11 one, in front in turn.
start_probe main || { echo "FAIL: the probe did not start"; exit 1; }
main_in=$PROBE_IN
main_pid=$PROBE_PID
check "starts under KWin" kwin_wait_for 15 has_line main "started none"
check "its script is loaded in KWin" script_loaded
check "the script's copy told our name is gone once KWin read it" no_script_copy_left
check "nothing in front at first" has_line main "front none"

launch weston weston-terminal
weston=$LAUNCHED
check "a Wayland window in front names its program" await_front main "$weston" "$weston_path"

retitle="$work/retitle"
launch xterm xterm -T first -e sh -c \
  "while [ ! -e '$retitle' ]; do sleep 0.1; done; printf '\\033]2;renamed\\007'; exec sleep 600"
xterm=$LAUNCHED
check "an X11 window in front names its program" await_front main "$xterm" "$xterm_path first"
touch "$retitle"
check "a new title of the window in front is read" await_front main "$xterm" "$xterm_path renamed"

# Left loaded on purpose: KWin numbers later scripts over it once one unloads.
activate "$weston"
check "a window activated again is in front again" await_front main "$weston" "$weston_path"

# Someone else on the bus claiming a window is in front.
forged="$(kwin_as_user gdbus call --session --dest com.quorvel.app.Foreground \
  --object-path /com/quorvel/Foreground --method com.quorvel.Foreground1.Activated \
  "$xterm" xterm forged 2>&1)"
check "a reading from another bus client is refused" grep -q AccessDenied <<<"$forged"
check "the probe still answers" probe_says main problem "$main_in" "problem none"
check "a refused reading changes nothing" eval \
  "! grep -q forged '$work/main.out' && front_is main '$weston' '$weston_path'"

start_probe second
check "a second instance is not offered while one follows KWin, and says who holds the name" \
  kwin_wait_for 15 held_and_said second "$main_pid"
check "the first still follows KWin" eval "script_loaded && name_owned"

# Closing: each client's one window is asked, and the program ends by itself.
for target in "weston $weston" "xterm $xterm"; do
  read -r what pid <<<"$target"
  check "close asks the $what window" probe_says main "close $pid" "$main_in" "closed $pid 1"
  check "the $what program ends" kwin_wait_for 15 ended "$pid"
done
check "a process without windows has none to close" \
  probe_says main "close $main_pid" "$main_in" "closed $main_pid 0"
check "nothing in front once every window closed" kwin_wait_for 15 front_none main
check "no close script is left in the runtime folder" no_close_scripts_left

exec {main_in}>&-
check "the probe stops when its input ends" kwin_wait_for 15 ended "$main_pid"
check "stop unloads the script and leaves the name" eval '! script_loaded && ! name_owned'

# A run killed without stop leaves its script loaded: the next takes over.
start_probe crashed
check "a run that will crash starts" kwin_wait_for 15 has_line crashed "started none"
launch left_front weston-terminal
left_front=$LAUNCHED
check "the run that will crash reads its window" await_front crashed "$left_front" "$weston_path"
launch left_back xterm -T behind -e sleep 600
left_back=$LAUNCHED
check "the run that will crash reads the next one" await_front crashed "$left_back" "$xterm_path behind"
kill -9 "$PROBE_PID"
check "the crashed run's script stays loaded" eval 'kwin_wait_for 10 ended '"$PROBE_PID"' && script_loaded'

# Someone takes the name once the run is gone. A window activated, then a
# marker sent by name from a script of the test's own: the marker comes, the
# activation reported by the script left behind never does.
start_squatter squatter_late || { echo "FAIL: the squatter did not take the name"; exit 1; }
kwin_script mark "
var windows = typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    if (windows[i].pid !== $left_front) continue;
    if (workspace.activeWindow !== undefined) workspace.activeWindow = windows[i];
    else workspace.activeClient = windows[i];
}
callDBus('com.quorvel.app.Foreground', '/com/quorvel/Foreground', 'com.quorvel.Foreground1',
         'Activated', -1, 'marker', 'marker');"
check "the test's marker reaches the name's new holder" \
  kwin_wait_for 15 grep -qx "call Activated -1 marker marker" "$work/squatter_late.log"
check "the name's new holder hears no activation from the script left behind" \
  eval "[ \"\$(grep -c '^call' '$work/squatter_late.log')\" -eq 1 ]"
kwin_unload mark
start_probe held_late
check "a run while another process holds the name says so" \
  kwin_wait_for 15 held_and_said held_late "$SQUATTER"
kill "$SQUATTER"
kwin_wait_for 10 ended "$SQUATTER"

start_probe after
after_in=$PROBE_IN
check "the next run starts over the leftover script" kwin_wait_for 15 has_line after "started none"
launch weston2 weston-terminal
check "the next run reads the window in front" await_front after "$LAUNCHED" "$weston_path"

kill "$(cat "$run/kwin.pid")"
# The probe reads its input while the loss is on its way: ask until it shows.
asks_lost() {
  echo problem >&"$after_in"
  sleep 0.2
  has_line after "problem lost"
}
check "losing KWin is reported" kwin_wait_for 15 asks_lost
check "nothing in front once KWin is gone" front_none after

if [ "$failed" -ne 0 ]; then
  for log in "$work"/*.out "$work"/*.err; do
    echo "--- ${log##*/}"
    cat "$log"
  done
  echo "--- kwin.log"
  tail -n 30 "$work/kwin.log"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
