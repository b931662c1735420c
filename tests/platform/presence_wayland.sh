#!/usr/bin/env bash
# The Wayland idle sources under real compositors: presence_probe runs every
# idle protocol the compositor offers (ext_idle_notify, kde_idle) with a
# 1.5 s threshold, side by side, as an ordinary user. Each must tell idle
# without input; present again after pointer input and after keyboard input;
# present again at a key when a window took an idle inhibitor after the
# user went away, present past the threshold while it is held, and idle once
# it lets go; a new threshold from "away_after"; and lost when the compositor
# goes. Each runs too through the session's reader, as the program joins it
# ("presence_probe session"). A protocol the compositor does not list
# (wayland-info tells), or no display at all, must read as not offered.
#
# Under a headless sway (input through its seat's cursor command and wtype's
# virtual keyboard) and, where it starts here, a virtual KWin (input through
# its fake-input protocol, which it offers to a program whose desktop entry
# asks for it).
#
#   tests/platform/presence_wayland.sh BUILD_DIR [sway] [kwin]   (both by default)
# Exits 77 when none of the compositors can start on this machine.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
BUILD="$(cd "${1:?usage: $0 BUILD_DIR [sway] [kwin]}" && pwd)"
shift
COMPOSITORS=("$@")
((${#COMPOSITORS[@]})) || COMPOSITORS=(sway kwin)
for tool in presence_probe idle_inhibitor kwin_fake_input; do
  [ -x "$BUILD/tests/$tool" ] || { echo "FAIL: $BUILD/tests/$tool is missing (build the $tool target)"; exit 1; }
done

# Xwayland started as the compositors' user would make /tmp/.X11-unix that
# user's, without the sticky bit, and KWin's Xwayland then refuses it: made
# here the way an X server run as root makes it.
if [ "$(id -u)" -eq 0 ] && [ ! -d /tmp/.X11-unix ]; then install -d -m 1777 /tmp/.X11-unix; fi

THRESHOLD_MS=1500
# A new threshold well above the first: idle must wait for it.
LATER_THRESHOLD_MS=6000
IDLE_PROTOCOLS=(ext_idle_notify kde_idle)
declare -A GLOBAL_OF=([ext_idle_notify]=ext_idle_notifier_v1 [kde_idle]=org_kde_kwin_idle)

# Set by the compositor's part: WORK (a folder the user may read), and the
# functions as_user CMD... (runs CMD as the session's user), input_pointer
# and input_key (one input of that kind), end_compositor.
declare -A PROBE_FD PROBE_PID
OUR_FDS=() # our ends of the children's input: no child may hold one open
STARTED=() # process ids of the children started in the background

fail() {
  echo "FAIL: $*"
  local name
  for name in "${!PROBE_FD[@]}"; do
    echo "--- probe $name"
    cat "$WORK/$name.out" "$WORK/$name.err" 2>/dev/null
  done
  echo "--- idle_inhibitor"
  cat "$WORK/inhibitor.out" "$WORK/inhibitor.err" 2>/dev/null
  exit 1
}

wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

process_ended() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  [[ "${stat##*) }" == Z* ]]
}

# in_background NAME CMD...: CMD as the user in the background, reading
# NAME.in, writing NAME.out (and errors to NAME.err), without our ends of the
# children's input; its process id goes to NAME.pid.
in_background() {
  local name="$1"
  shift
  (
    for fd in "${OUR_FDS[@]}"; do exec {fd}>&-; done
    # shellcheck disable=SC2016 # the script is sh's, given the command as arguments
    as_user sh -c 'echo $$ >&3 && exec "$@" 3>&-' sh "$@" \
      3>"$WORK/$name.pid" <"$WORK/$name.in" >"$WORK/$name.out" 2>"$WORK/$name.err"
  ) &
  wait_for 10 test -s "$WORK/$name.pid" || fail "$name did not start"
  STARTED+=("$(cat "$WORK/$name.pid")")
}

# with_input NAME: opens NAME.in (a FIFO) read-write on a descriptor of ours,
# set in INPUT_FD; closing it is the end of the child's input.
with_input() {
  mkfifo "$WORK/$1.in"
  chmod 644 "$WORK/$1.in"
  exec {INPUT_FD}<>"$WORK/$1.in"
  OUR_FDS+=("$INPUT_FD")
}

# start_probe NAME ARG...: presence_probe ARG... as the probe NAME.
start_probe() {
  local name="$1"
  shift
  with_input "$name"
  PROBE_FD[$name]=$INPUT_FD
  in_background "$name" "$WORK/presence_probe" "$@"
  PROBE_PID[$name]="$(cat "$WORK/$name.pid")"
}

last_is() { [ "$(tail -n 1 "$WORK/$1.out")" = "$2" ]; }

# threads_are PID NAME COUNT: PID has COUNT threads named NAME, as Linux cuts it.
threads_are() {
  local want="${2:0:15}" n=0 comm
  for comm in /proc/"$1"/task/*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" = "$want" ] && n=$((n + 1))
  done
  [ "$n" -eq "$3" ]
}

# The line a probe writes for STATE: a source alone adds what it sees of
# inhibitors (none here), the session's reader does not.
line_for() {
  case "$1" in
    session_*) echo "absence $2" ;;
    *) echo "absence $2 inhibited=0" ;;
  esac
}

# expect_all STATE WHAT: every probe's latest line becomes STATE's.
expect_all() {
  local name line
  for name in "${!PROBE_FD[@]}"; do
    line="$(line_for "$name" "$1")"
    wait_for 20 last_is "$name" "$line" ||
      fail "$name: $2: wanted '$line', last line '$(tail -n 1 "$WORK/$name.out")'"
  done
}

all_present() {
  local name
  for name in "${!PROBE_FD[@]}"; do last_is "$name" "$(line_for "$name" present)" || return 1; done
}

# input_until_present KIND: input of KIND (pointer, key), again each second
# until every probe reads present.
input_until_present() {
  local deadline=$((SECONDS + 20))
  until all_present; do
    ((SECONDS < deadline)) || fail "not present after $1 input: $(line_counts)"
    "input_$1" || fail "the $1 input did not run"
    wait_for 1 all_present && break
  done
}

# away_after MS: every probe takes a new threshold.
away_after() {
  local name
  for name in "${!PROBE_FD[@]}"; do echo "away_after $1" >&"${PROBE_FD[$name]}"; done
}

# The lines every probe has written so far.
line_counts() {
  local name
  for name in "${!PROBE_FD[@]}"; do printf '%s=%s ' "$name" "$(wc -l <"$WORK/$name.out")"; done
}

# The globals the compositor lists, as an independent reader sees them.
listed_globals() {
  as_user wayland-info 2>/dev/null | sed -n "s/.*interface: '\([^']*\)'.*/\1/p"
}

run_checks() {
  install -m 755 "$BUILD/tests/presence_probe" "$BUILD/tests/idle_inhibitor" "$WORK/"
  local globals name offered=()
  globals="$(listed_globals)"
  grep -qx wl_seat <<<"$globals" || fail "wayland-info lists no globals"
  for name in "${IDLE_PROTOCOLS[@]}"; do
    local started
    started="$(as_user env -u WAYLAND_DISPLAY "$WORK/presence_probe" "$name" "$THRESHOLD_MS" </dev/null 2>&1 | head -n 1)"
    [ "$started" = "started not_offered" ] || fail "$name without WAYLAND_DISPLAY: '$started'"
    if grep -qx "${GLOBAL_OF[$name]}" <<<"$globals"; then
      offered+=("$name")
    else
      echo "note: $COMPOSITOR offers no ${GLOBAL_OF[$name]}, so $name does not serve there"
      started="$(as_user "$WORK/presence_probe" "$name" "$THRESHOLD_MS" </dev/null 2>&1 | head -n 1)"
      [ "$started" = "started not_offered" ] || fail "$name without its global: '$started'"
    fi
  done
  ((${#offered[@]})) || fail "$COMPOSITOR offers no idle protocol we speak"
  echo "$COMPOSITOR offers: ${offered[*]}"

  # Each source alone, and each through the session's reader as the program
  # joins it, side by side.
  for name in "${offered[@]}"; do
    start_probe "$name" "$name" "$THRESHOLD_MS"
    start_probe "session_$name" session "$name" "$THRESHOLD_MS"
  done
  for name in "${offered[@]}"; do
    wait_for 20 grep -qx "started none" "$WORK/$name.out" || fail "$name: did not start"
    wait_for 20 grep -q "^sources " "$WORK/session_$name.out" || fail "session_$name: did not start"
    grep -Eqx "sources $name(\+.*)?" "$WORK/session_$name.out" ||
      fail "session_$name: $name does not serve: '$(head -n 1 "$WORK/session_$name.out")'"
    # Each follows on a thread named after it, alone and in the reader.
    wait_for 10 threads_are "${PROBE_PID[$name]}" "quorvel-$name" 1 ||
      fail "$name: no one thread named quorvel-$name"
    wait_for 10 threads_are "${PROBE_PID[session_$name]}" "quorvel-$name" 1 ||
      fail "session_$name: no one thread named quorvel-$name"
  done
  expect_all idle "no input for the threshold"
  input_until_present pointer
  expect_all idle "no input after the pointer moved"
  input_until_present key
  expect_all idle "no input after a key"

  # In the order a user meets it: away, then a window takes an idle inhibitor
  # (a call, a film), then a key must bring the user back. sway 1.7 and KWin
  # stop their timers for an inhibitor that comes after they said idle, and
  # then tell of no input at all until it goes. Held, quiet well past the
  # threshold stays present; once it lets go, idle again.
  with_input inhibitor
  INHIBITOR_FD=$INPUT_FD
  in_background inhibitor "$WORK/idle_inhibitor"
  wait_for 20 grep -qx inhibiting "$WORK/inhibitor.out" || fail "the inhibitor's window was not drawn"
  input_key || fail "the key input did not run"
  input_until_present key
  local before
  before="$(line_counts)"
  sleep $((THRESHOLD_MS * 3 / 1000))
  if ! all_present || [ "$(line_counts)" != "$before" ]; then
    fail "idle while an inhibitor was held (lines then: $before, now: $(line_counts))"
  fi
  echo release >&"$INHIBITOR_FD"
  wait_for 20 grep -qx released "$WORK/inhibitor.out" || fail "the inhibitor was not released"
  expect_all idle "no input once the inhibitor was released"

  # A new, longer threshold: present again at once, still present past the
  # old one, idle once the new one passes.
  away_after "$LATER_THRESHOLD_MS"
  expect_all present "a new threshold"
  before="$(line_counts)"
  sleep $((THRESHOLD_MS * 2 / 1000))
  if ! all_present || [ "$(line_counts)" != "$before" ]; then
    fail "idle before the new threshold passed (lines then: $before, now: $(line_counts))"
  fi
  expect_all idle "no input for the new threshold"

  # The compositor ends: a source alone is lost, and the reader, with no
  # source left, reads present.
  end_compositor
  local line
  for name in "${!PROBE_FD[@]}"; do
    line=lost
    [[ "$name" == session_* ]] && line="$(line_for "$name" present)"
    wait_for 20 last_is "$name" "$line" ||
      fail "$name: the compositor ended: wanted '$line', last line '$(tail -n 1 "$WORK/$name.out")'"
  done
  # A lost source follows no longer: its thread ended before any stop.
  for name in "${offered[@]}"; do
    wait_for 10 threads_are "${PROBE_PID[$name]}" "quorvel-$name" 0 ||
      fail "$name: its thread outlived the compositor"
  done
  # End of input: each probe stops its sources and exits, which stop() must allow promptly.
  local fd
  for name in "${!PROBE_FD[@]}"; do
    fd="${PROBE_FD[$name]}"
    exec {fd}>&-
  done
  for name in "${!PROBE_FD[@]}"; do
    wait_for 10 process_ended "${PROBE_PID[$name]}" || fail "the $name probe did not exit"
  done
  echo "idle sources under $COMPOSITOR: passed"
}

stop_children() {
  local fd pid
  for fd in "${OUR_FDS[@]}"; do exec {fd}>&- 2>/dev/null; done
  for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null; done
}

run_sway() {
  source tests/support/sway.sh
  command -v wtype >/dev/null || sway_skip "wtype is not installed (scripts/setup installs it)"
  command -v wayland-info >/dev/null || sway_skip "wayland-info is not installed (scripts/setup installs it)"
  trap 'stop_children; sway_stop' EXIT
  trap 'exit 1' INT TERM
  sway_start || exit 1
  WORK="$SWAY_WORK"
  as_user() { sway_as_user "$@"; }
  input_pointer() { sway_as_user swaymsg -q seat - cursor move 1 1; }
  # A Shift press: the virtual keyboard's keys go through the seat like a real one's.
  input_key() { sway_as_user wtype -k Shift_L; }
  end_compositor() { sway_end; }
  run_checks
}

run_kwin() {
  source tests/support/kwin.sh
  command -v wayland-info >/dev/null || kwin_skip "wayland-info is not installed (scripts/setup installs it)"
  trap 'stop_children; kwin_stop' EXIT
  trap 'exit 1' INT TERM
  kwin_start || exit 1
  WORK="$KWIN_WORK"
  as_user() { kwin_as_user "$@"; }
  install -m 755 "$BUILD/tests/kwin_fake_input" "$WORK/"
  local apps="$WORK/home/.local/share/applications"
  kwin_as_user mkdir -p "$apps"
  kwin_as_user tee "$apps/quorvel-test-fake-input.desktop" >/dev/null <<EOF
[Desktop Entry]
Type=Application
Name=Quorvel test input
Exec=$WORK/kwin_fake_input
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
  input_pointer() { kwin_as_user "$WORK/kwin_fake_input" pointer; }
  input_key() { kwin_as_user "$WORK/kwin_fake_input" key; }
  end_compositor() { kill "$(cat "$WORK/run/kwin.pid")"; }
  run_checks
}

passed=()
skipped=()
for COMPOSITOR in "${COMPOSITORS[@]}"; do
  case "$COMPOSITOR" in
    sway | kwin) ;;
    *) echo "FAIL: no compositor named $COMPOSITOR"; exit 1 ;;
  esac
  echo "== $COMPOSITOR"
  rc=0
  ("run_$COMPOSITOR") || rc=$?
  case "$rc" in
    0) passed+=("$COMPOSITOR") ;;
    77) skipped+=("$COMPOSITOR") ;;
    *) exit 1 ;;
  esac
done
((${#skipped[@]})) && echo "note: not run here (could not start): ${skipped[*]}"
((${#passed[@]})) || exit 77
echo "presence_wayland: passed under ${passed[*]}"
