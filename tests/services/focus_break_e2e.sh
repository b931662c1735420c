#!/usr/bin/env bash
# A listed program started in a focus session's break is left alone through the
# break and closed in the next focus phase, with the real program started at
# log-on (window hidden, page loaded and following the session): a running
# session of two cycles is stored as a kill -9 leaves it; once the backend has
# taken the first focus phase's end, a copy of sleep that the session lists is
# started; it runs, unwarned, to the break's end, then is warned about and
# closed within the second focus phase, whose stored start is exactly one focus
# phase and one break after the first one's (the page's reads at each phase end
# moved no edge). Locked and unlocked, each in a run of its own (in parallel as
# root). x11: under Xvfb with a private /etc/hosts, where the session's site
# leaves the section for the break and comes back; sway: a headless sway, the
# program run as an ordinary user.
#   tests/services/focus_break_e2e.sh <quorvel executable> x11|sway
# x11 needs root and exits 77 otherwise; sway exits 77 where it cannot run. The
# phases last QUORVEL_FOCUS_BREAK_FOCUS and QUORVEL_FOCUS_BREAK_BREAK seconds
# (30 each); QUORVEL_FOCUS_BREAK_LOCKED lists the runs ("true false");
# QUORVEL_FOCUS_BREAK_KEEP=1 keeps each run's folder and logs. Every wait has a
# deadline, taken from the session's phase ends where there is one.
set -euo pipefail
SELF="$(realpath "$0")"
HERE="$(dirname "$SELF")"
FOCUS_SECONDS="${QUORVEL_FOCUS_BREAK_FOCUS:-30}"
BREAK_SECONDS="${QUORVEL_FOCUS_BREAK_BREAK:-30}"
NAME='Deep writing'

# --- the runs: one per lock state -------------------------------------------------------------
if [ -z "${QUORVEL_FOCUS_BREAK_STAGE:-}" ]; then
  EXE="$(realpath "${1:?usage: focus_break_e2e.sh <quorvel executable> x11|sway}")"
  DESKTOP="${2:?usage: focus_break_e2e.sh <quorvel executable> x11|sway}"
  case "$DESKTOP" in x11 | sway) ;; *) echo "focus break: no desktop $DESKTOP (x11 or sway)"; exit 2 ;; esac
  if [ "$DESKTOP" = x11 ] && [ "$(id -u)" -ne 0 ]; then
    echo "focus break (x11): skipped: a private mount of /etc/hosts needs root"
    exit 77
  fi
  for tool in unshare mount ip sqlite3 jq date; do
    command -v "$tool" >/dev/null || { echo "focus break: $tool is missing (scripts/setup)"; exit 1; }
  done
  # Each run in namespaces of its own (root only): runs side by side share no port, display
  # or program.
  parallel=""
  [ "$(id -u)" -eq 0 ] && parallel=1
  RUN_PIDS=()
  stop_runs() {
    local pid
    for pid in "${RUN_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${RUN_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    exit 1
  }
  trap stop_runs TERM INT
  failed=0 passed=0 skipped=0
  tally() {
    case "$1" in 0) passed=$((passed + 1)) ;; 77) skipped=$((skipped + 1)) ;; *) failed=$((failed + 1)) ;; esac
  }
  for locked in ${QUORVEL_FOCUS_BREAK_LOCKED:-true false}; do
    case "$locked" in true | false) ;; *) echo "focus break: locked is true or false, not $locked"; exit 2 ;; esac
    if [ -n "$parallel" ]; then
      QUORVEL_FOCUS_BREAK_STAGE=run QUORVEL_FOCUS_BREAK_IS_LOCKED="$locked" "$SELF" "$EXE" "$DESKTOP" &
      RUN_PIDS+=($!)
    else
      rc=0
      QUORVEL_FOCUS_BREAK_STAGE=run QUORVEL_FOCUS_BREAK_IS_LOCKED="$locked" "$SELF" "$EXE" "$DESKTOP" || rc=$?
      tally "$rc"
    fi
  done
  for pid in "${RUN_PIDS[@]}"; do
    rc=0
    wait "$pid" || rc=$?
    tally "$rc"
  done
  RUN_PIDS=()
  echo "focus break ($DESKTOP): of $((passed + failed + skipped)) runs, $passed passed and $failed failed ($skipped skipped)"
  [ "$failed" -eq 0 ] || exit 1
  [ "$passed" -gt 0 ] || exit 77
  exit 0
fi

EXE="$1"
DESKTOP="$2"
LOCKED="$QUORVEL_FOCUS_BREAK_IS_LOCKED"
LOCK_WORD=unlocked
[ "$LOCKED" = true ] && LOCK_WORD=locked
say() { echo "focus break ($DESKTOP, $LOCK_WORD): $*"; }

# --- x11: the mount and network namespaces, the hosts file's copy and the X server ------------
if [ "$QUORVEL_FOCUS_BREAK_STAGE" = run ] && [ "$DESKTOP" = x11 ]; then
  for tool in Xvfb xdotool findmnt; do
    command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup)"; exit 1; }
  done
  exec env QUORVEL_FOCUS_BREAK_STAGE=mounts unshare --mount --net --propagation private "$SELF" "$EXE" "$DESKTOP"
fi
if [ "$QUORVEL_FOCUS_BREAK_STAGE" = mounts ]; then
  source "$HERE/../support/xvfb.sh"
  source "$HERE/../support/private_etc.sh"
  gone() { ! kill -0 "$1" 2>/dev/null || [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]]; }
  WORK="$(mktemp -d /tmp/quorvel-focus-break.XXXXXX)"
  XVFB_PID=""
  INNER_PID=""
  cleanup() {
    set +e
    # A second signal (the group's, then the runs' own) must not cut the cleanup short.
    trap '' TERM INT
    # The process namespace ends with its first process, and everything in it.
    [ -n "$INNER_PID" ] && kill "$INNER_PID" 2>/dev/null && wait "$INNER_PID" 2>/dev/null
    if [ -n "$XVFB_PID" ]; then
      kill "$XVFB_PID" 2>/dev/null
      wait_for 10 gone "$XVFB_PID"
    fi
    umount /var/lib/xkb /tmp/.X11-unix /etc/hosts /etc "$WORK/etc" 2>/dev/null
    if [ -n "${QUORVEL_FOCUS_BREAK_KEEP:-}" ]; then say "work folder kept: $WORK"; else rm -rf "$WORK"; fi
  }
  trap cleanup EXIT
  trap 'exit 1' TERM INT
  fail() {
    say "FAILED: $*"
    tail -n 20 "$WORK/xvfb.log"
    exit 1
  }
  ip link set lo up
  private_hosts_file "$WORK"
  # The X server's socket in a folder of this run's own: a server in another network
  # namespace may take the same display number.
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  # Xvfb compiles its keymap to /var/lib/xkb/server-<display>.xkm: runs side by side with the
  # same display number would overwrite each other's.
  if [ -d /var/lib/xkb ]; then
    mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb
    [ "$(findmnt -n -o FSTYPE /var/lib/xkb)" = tmpfs ] || fail "/var/lib/xkb is not a private folder"
  fi
  # Outside the process namespace: Xvfb tells a display's lock held by a running server by
  # its pid.
  start_xvfb "$WORK" 1280x900x24
  # The program in a process namespace of its own sees, and so closes, only this run's
  # programs.
  export WORK
  QUORVEL_FOCUS_BREAK_STAGE=x11 unshare --pid --fork --kill-child --mount-proc "$SELF" "$EXE" "$DESKTOP" &
  INNER_PID=$!
  rc=0
  wait "$INNER_PID" || rc=$?
  INNER_PID=""
  exit "$rc"
fi

# --- sway: as root, network and mount namespaces of its own ----------------------------------
if [ "$QUORVEL_FOCUS_BREAK_STAGE" = run ] && [ "$DESKTOP" = sway ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec env QUORVEL_FOCUS_BREAK_STAGE=sway unshare --mount --net --propagation private "$SELF" "$EXE" "$DESKTOP"
  fi
  # An ordinary user shares the network namespace it was started in (scripts/test makes one).
  QUORVEL_FOCUS_BREAK_STAGE=sway
fi

# --- the program's runs --------------------------------------------------------------------
APP_PID=""
LISTED_PID=""

if [ "$DESKTOP" = x11 ]; then
  source "$HERE/../support/xvfb.sh"
  mkdir -p "$WORK/home" "$WORK/bin"
  export HOME="$WORK/home"
  DB="$XDG_DATA_HOME/com.quorvel.app/quorvel.sqlite"
  sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
  # The program's section of the hosts file lists the session's site in a focus phase.
  SITE=youtube.com
  # launch LOGNAME ARGS...: the program in the background, its pid in APP_PID.
  launch() {
    local name="$1"
    shift
    "$EXE" "$@" >"$WORK/$name.log" 2>&1 &
    APP_PID=$!
  }
  start_listed() {
    "$LISTED" 3600 &
    LISTED_PID=$!
  }
  window_shown() { [ -n "$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null)" ]; }
  ended() { ! kill -0 "$1" 2>/dev/null || [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]]; }
  teardown() { :; }
else
  source "$HERE/../support/wayland_session_sway.sh"
  source "$HERE/../support/xvfb.sh" # wait_for
  SWAY_STARTED=""
  LOGS="$(mktemp -d /tmp/quorvel-focus-break-sway.XXXXXX)"
  WORK="$LOGS"
  teardown() {
    if [ -n "${QUORVEL_FOCUS_BREAK_KEEP:-}" ] && [ -n "${WL_WORK:-}" ]; then
      cp -r "$WL_WORK/home/.local/share/com.quorvel.app" "$LOGS/data" 2>/dev/null
      cp "$WL_WORK/sway.log" "$LOGS/" 2>/dev/null
    fi
    [ -n "$SWAY_STARTED" ] && wl_stop
    if [ "$(id -u)" -eq 0 ]; then umount /tmp/.X11-unix 2>/dev/null; fi
    if [ -n "${QUORVEL_FOCUS_BREAK_KEEP:-}" ]; then say "logs kept: $LOGS"; else rm -rf "$LOGS"; fi
  }
fi

cleanup() {
  set +e
  trap '' TERM INT
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
  [ -n "$LISTED_PID" ] && kill -9 "$LISTED_PID" 2>/dev/null
  teardown
}
trap cleanup EXIT
trap 'exit 1' TERM INT

fail() {
  local f
  say "FAILED: $*"
  echo "--- stored: $(sql "SELECT value FROM app_settings WHERE key = 'quorvel:focus_block'" 2>&1)"
  echo "--- the page's rows: $(sql "SELECT group_concat(session_type || ' ' || started_at, '; ') FROM focus_sessions" 2>&1)"
  [ "$DESKTOP" = x11 ] && { echo "--- the hosts file"; cat /etc/hosts; }
  for f in "$WORK"/*.log "${WL_WORK:-/nonexistent}"/*.log; do
    [ -f "$f" ] || continue
    echo "--- $f (the end, without the page's text)"
    grep -v '\[probe\] page text at ' "$f" | tail -n 40
  done
  exit 1
}

if [ "$DESKTOP" = sway ]; then
  if [ "$(id -u)" -eq 0 ]; then
    ip link set lo up
    # Xwayland's socket in a folder of this run's own, as under Xvfb.
    [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  fi
  rc=0
  wl_start || rc=$?
  [ "$rc" -eq 0 ] || exit "$rc"
  SWAY_STARTED=1
  # Run by the user wherever the checkout lives.
  install -m 755 "$EXE" "$WL_WORK/quorvel"
  EXE="$WL_WORK/quorvel"
  mkdir -p "$WL_WORK/bin"
  DB="$WL_WORK/home/.local/share/com.quorvel.app/quorvel.sqlite"
  # The user's own sqlite3, so files beside the database stay the user's.
  sql() { as_user sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }
  SITE=""
  # spawn LOGNAME CMD...: CMD as the user in the background; its own pid in SPAWNED_PID.
  spawn() {
    local name="$1" pidfile="$WL_WORK/run/$1.pid"
    shift
    rm -f "$pidfile"
    as_user sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@" >"$WORK/$name.log" 2>&1 &
    wait_for 30 test -s "$pidfile" || fail "$name did not start"
    SPAWNED_PID="$(cat "$pidfile")"
  }
  launch() {
    local name="$1"
    shift
    spawn "$name" env QUORVEL_LOG="$QUORVEL_LOG" QUORVEL_LOG_STYLE=never NO_AT_BRIDGE=1 \
      QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 \
      QUORVEL_WEBVIEW_PROBE_SECONDS="$QUORVEL_WEBVIEW_PROBE_SECONDS" "$EXE" "$@"
    APP_PID="$SPAWNED_PID"
  }
  start_listed() {
    spawn listed "$LISTED" 3600
    LISTED_PID="$SPAWNED_PID"
  }
  window_shown() {
    as_user swaymsg -t get_tree | jq -e '[.. | objects | select(.app_id? == "com.quorvel.app" or .name? == "Quorvel")] | length > 0' >/dev/null
  }
  ended() { sway_process_ended "$1"; }
fi

# Times are Unix milliseconds.
now_ms() { date +%s%3N; }
# seconds_until MS: whole seconds from now until MS, at least 1.
seconds_until() {
  local left=$((($1 - $(now_ms) + 999) / 1000))
  echo $((left > 0 ? left : 1))
}
# log_ms LINE: the time at the head of a log line.
log_ms() { date -d "$(sed -n 's/^\[\([0-9T:.-]*Z\) .*/\1/p' <<<"$1")" +%s%3N; }
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  timeout 20 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}
logged() { grep -qF -- "$2" "$WORK/$1.log"; }
# The page's text, as the probe logged it at each change (in the case the page shows).
page_showed() { grep -F -- '[probe] page text at ' "$WORK/held.log" | grep -qiF -- "$1"; }
# page_recorded TYPE MS: the page wrote the row of a phase of that type, dated by the
# backend's start of it: the page followed the session to that edge.
page_recorded() {
  local at
  at="$(date -u -d "@$(($2 / 1000)).$(printf %03d $(($2 % 1000)))" +%Y-%m-%dT%H:%M:%S.%3N+00:00)"
  [ -n "$(sql "SELECT id FROM focus_sessions WHERE session_type = '$1' AND started_at = '$at'")" ]
}

# The listed program, under a name of its own: a program elsewhere whose listed app has the
# same file name would close it too. Programs are keyed by their path in lower case.
if [ "$DESKTOP" = x11 ]; then LISTED="$WORK/bin/distract-${WORK##*.}"; else LISTED="$WL_WORK/bin/distract-${LOGS##*.}"; fi
cp "$(command -v sleep)" "$LISTED"
chmod 755 "$LISTED"
KEY="${LISTED,,}"
WARNING="hard-block warning for $KEY (focus session '$NAME' blocks it)"
CLOSED="hard-block for $KEY: killed"
# The first such line, if any.
warned() { grep -m1 -F -- "$WARNING" "$WORK/held.log"; }
closed() { grep -m1 -F -- "$CLOSED" "$WORK/held.log"; }
# The bridge's answers, for the page's reads and asks.
export QUORVEL_LOG="info,shell=debug" QUORVEL_LOG_STYLE=never NO_AT_BRIDGE=1
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1
# The page's text is logged at each change for the whole session.
export QUORVEL_WEBVIEW_PROBE_SECONDS=$((2 * (FOCUS_SECONDS + BREAK_SECONDS) + 120))

stored() { sql "SELECT value FROM app_settings WHERE key = 'quorvel:focus_block'"; }
# "PHASE CYCLE START" of the stored session.
stored_brief() { stored | jq -r '.phase + " " + (.cycle | tostring) + " " + (.phase_started_ms | tostring)'; }
# stored_phase PHASE CYCLE: the stored session is in that phase (as the backend wrote it);
# STORED_START is that phase's start, from the same read.
STORED_START=""
stored_phase() {
  local seen
  seen="$(stored_brief)"
  [ "${seen% *}" = "$1 $2" ] || return 1
  STORED_START="${seen##* }"
}

# The hosts file's section lists NAME (x11 only: the ordinary user's hosts file is not
# touched).
BEGIN_LINE='/^# >>> quorvel:blocklist( uid=[0-9]+)? >>>$/'
END_LINE='/^# <<< quorvel:blocklist( uid=[0-9]+)? <<<$/'
in_section() {
  awk -v name="$1" "
    $BEGIN_LINE { inside = 1; next }
    $END_LINE { inside = 0; next }
"'
    inside && $1 !~ /^#/ { for (i = 2; i <= NF; i++) if ($i == name) found = 1 }
    END { exit !found }' /etc/hosts
}
not_in_section() { ! in_section "$1"; }

say "a first start makes the database ($DISPLAY)"
launch first --autostart
wait_for 120 logged first "[startup] services and tray up" || fail "the program did not start"
wait_for 30 sql "SELECT key FROM app_settings LIMIT 1" || fail "no database at $DB"
stop_app

say "a running session of two cycles is stored, as a kill -9 leaves it (${FOCUS_SECONDS}s focus, ${BREAK_SECONDS}s break)"
sites_json='[]'
[ -n "$SITE" ] && sites_json="[\"$SITE\"]"
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('onboarding_completed', 'true');
     INSERT INTO apps (bundle_id, display_name) VALUES ('$KEY', 'Distract');"
APP_ID="$(sql "SELECT id FROM apps WHERE bundle_id = '$KEY'")"
sql "INSERT INTO focus_profiles (name, mode, duration_minutes, break_minutes, cycles,
       blocked_app_ids_json, blocked_sites_json, apply_blocks, created_at, locked)
     VALUES ('$NAME', 'custom', 1, 1, 2, '[$APP_ID]', '$sites_json', 1,
             strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), $([ "$LOCKED" = true ] && echo 1 || echo 0));"
PROFILE_ID="$(sql "SELECT id FROM focus_profiles WHERE name = '$NAME'")"
started_ms="$(now_ms)"
focus_ms=$((FOCUS_SECONDS * 1000))
break_ms=$((BREAK_SECONDS * 1000))
break_starts_ms=$((started_ms + focus_ms))
focus2_starts_ms=$((break_starts_ms + break_ms))
focus2_ends_ms=$((focus2_starts_ms + focus_ms))
locked_until=null
[ "$LOCKED" = true ] && locked_until=$((focus2_ends_ms + break_ms))
block="$(jq -cn --argjson profile "$PROFILE_ID" --argjson app "$APP_ID" --arg name "$NAME" \
  --argjson locked "$LOCKED" --argjson sites "$sites_json" --argjson now "$started_ms" \
  --argjson until "$locked_until" --argjson focus "$FOCUS_SECONDS" --argjson pause "$BREAK_SECONDS" '{
    profile_id: $profile, name: $name, locked: $locked, app_ids: [$app], sites: $sites,
    focus_seconds: $focus, break_seconds: $pause, cycles: 2, phase: "focus", cycle: 1,
    phase_started_ms: $now, phase_seconds: $focus, paused_total_ms: 0, paused_at_ms: null,
    locked_until_ms: $until}')"
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('quorvel:focus_block', '$block');"

say "the program starts at log-on: window hidden, the page follows the session"
launch held --autostart
# The page's first read of the session, and its focus overlay counting down, within the first
# focus phase: the page is to follow the session over both edges.
SLOW="(a slow machine: QUORVEL_FOCUS_BREAK_FOCUS gives it longer)"
wait_for "$(seconds_until "$break_starts_ms")" logged held "[shell] started at log-on; the window stays hidden" ||
  fail "the program did not start at log-on within the first focus phase $SLOW"
wait_for "$(seconds_until "$break_starts_ms")" logged held "[bridge] get_focus_block answered (ok)" ||
  fail "the page did not read the session within the first focus phase $SLOW"
wait_for "$(seconds_until "$break_starts_ms")" page_showed "min remaining" ||
  fail "the page did not show the session's overlay within the first focus phase $SLOW"
window_shown && fail "the program's window shows after a start at log-on"

say "the first focus phase ends at the backend's clock"
wait_for "$(seconds_until $((break_starts_ms + 30000)))" stored_phase break 1 ||
  fail "the stored session did not move to its break"
[ "$STORED_START" = "$break_starts_ms" ] ||
  fail "the break was stored as starting at $STORED_START, not $break_starts_ms (the focus phase's planned end)"
if [ -n "$SITE" ]; then
  wait_for "$(seconds_until "$focus2_starts_ms")" not_in_section "$SITE" ||
    fail "the session's site is still in the hosts file's section in the break"
fi
# Two of the monitor's polls at least, or the break proves nothing.
[ "$(now_ms)" -lt $((focus2_starts_ms - 5000)) ] ||
  fail "the break was nearly over when it could be checked (a slow machine: QUORVEL_FOCUS_BREAK_BREAK gives it longer)"
warned >/dev/null && fail "the listed program was warned about before it was started"

say "the listed program is started in the break and runs to its end"
start_listed
listed_ms="$(now_ms)"
# Up to a second before the next focus phase. A look counts when it ended before that phase
# began: on a loaded machine one may run past the edge.
while [ "$(now_ms)" -lt $((focus2_starts_ms - 1000)) ]; do
  ended "$LISTED_PID" && [ "$(now_ms)" -lt "$focus2_starts_ms" ] && fail "the listed program ended in the break"
  seen="$(stored_brief)"
  # Nothing moves the break's start once the backend took it.
  [ "$(now_ms)" -ge "$focus2_starts_ms" ] || [ "$seen" = "break 1 $break_starts_ms" ] ||
    fail "the stored session moved in the break: $(stored) (its break began at $break_starts_ms)"
  # Warned or closed in the break: a line logged before the next focus phase began.
  for line in "$(warned || true)" "$(closed || true)"; do
    [ -z "$line" ] || [ "$(log_ms "$line")" -ge "$focus2_starts_ms" ] || fail "in the break: $line"
  done
  sleep 0.5
done
say "it ran $((($(now_ms) - listed_ms) / 1000))s of the break unwarned"
wait_for "$(seconds_until "$focus2_starts_ms")" page_recorded Break "$break_starts_ms" ||
  fail "the page did not record the break from the backend's edge"

say "the second focus phase warns about the listed program and closes it"
wait_for "$(seconds_until "$focus2_ends_ms")" warned ||
  fail "the listed program was not warned about in the second focus phase"
wait_for "$(seconds_until "$focus2_ends_ms")" closed ||
  fail "the listed program was not closed in the second focus phase"
wait_for 10 ended "$LISTED_PID" || fail "the listed program still runs after its close"
wait "$LISTED_PID" 2>/dev/null || true
LISTED_PID=""
warned_ms="$(log_ms "$(warned)")"
closed_ms="$(log_ms "$(closed)")"
[ "$warned_ms" -ge "$focus2_starts_ms" ] || fail "the warning came $((focus2_starts_ms - warned_ms)) ms before the focus phase"
[ "$closed_ms" -ge "$warned_ms" ] || fail "the listed program was closed before its warning"
[ "$closed_ms" -lt "$focus2_ends_ms" ] || fail "the listed program was closed after the focus phase"
say "warned $((warned_ms - focus2_starts_ms)) ms and closed $((closed_ms - focus2_starts_ms)) ms into the second focus phase"
wait_for "$(seconds_until "$focus2_ends_ms")" stored_phase focus 2 ||
  fail "the stored session did not move to its second focus phase"
[ "$STORED_START" = "$focus2_starts_ms" ] ||
  fail "the second focus phase was stored as starting at $STORED_START, not $focus2_starts_ms (first start + focus + break)"
if [ -n "$SITE" ]; then
  wait_for "$(seconds_until "$focus2_ends_ms")" in_section "$SITE" ||
    fail "the session's site did not come back to the hosts file's section"
fi
wait_for "$(seconds_until "$focus2_ends_ms")" page_recorded Custom "$focus2_starts_ms" ||
  fail "the page did not record the second focus phase from the backend's edge"
asks="$(grep -cF -- '[bridge] focus_block_phase answered' "$WORK/held.log" || true)"
say "the page asked for a phase $asks time(s); the backend's edges stood"
kill -0 "$APP_PID" 2>/dev/null || fail "the program is not running any more"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
say "passed"
