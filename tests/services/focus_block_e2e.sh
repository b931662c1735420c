#!/usr/bin/env bash
# A locked focus session, as a kill -9 mid-session leaves it in the database,
# held by the real program under Xvfb with a private copy of /etc/hosts (in
# mount, network and process namespaces of its own): at start the hosts file's
# section lists the session's site beside the user's own blocked site, and a
# listed program (a copy of sleep) is warned about and closed, again each time
# it is started; the block page refuses to unblock the locked site; after
# another kill -9 and a start over a hosts file that lost the section, all of
# it holds again. When the focus phase ends the session's site leaves the
# section and the program may run through the break; when the session ends its
# stored state is gone and the user's own site is still blocked.
#   tests/services/focus_block_e2e.sh <quorvel executable>
# Needs root (exits 77 otherwise). Every wait has a deadline. QUORVEL_FOCUS_KEEP=1 keeps the
# work folder and its logs.
set -euo pipefail
say() { echo "focus block: $*"; }

if [ -z "${QUORVEL_FOCUS_NS:-}" ]; then
  EXE="$(realpath "${1:?usage: focus_block_e2e.sh <quorvel executable>}")"
  if [ "$(id -u)" -ne 0 ]; then
    say "skipped: a private mount of /etc/hosts needs root"
    exit 77
  fi
  for tool in unshare mount ip Xvfb sqlite3 curl jq; do
    command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup)"; exit 1; }
  done
  exec env QUORVEL_FOCUS_NS=mounts unshare --mount --net --propagation private "$0" "$EXE"
fi
EXE="$1"
source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/../support/app.sh"
source "$(dirname "$0")/../support/private_etc.sh"

# Exited: no process, or one left for `wait` to reap.
gone() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ -z "$state" || "$state" == Z* ]]
}

# --- in the mount and network namespaces: the hosts file's copy and the X server ----------
if [ "$QUORVEL_FOCUS_NS" = mounts ]; then
  WORK="$(mktemp -d /tmp/quorvel-focus-block.XXXXXX)"
  XVFB_PID=""
  INNER_PID=""
  cleanup() {
    set +e
    # The process namespace ends with its first process, and everything in it.
    [ -n "$INNER_PID" ] && kill "$INNER_PID" 2>/dev/null && wait "$INNER_PID" 2>/dev/null
    # Xvfb's socket and lock are in the machine's /tmp: it removes them itself.
    if [ -n "$XVFB_PID" ]; then
      kill "$XVFB_PID" 2>/dev/null
      wait_for 10 gone "$XVFB_PID"
    fi
    umount /tmp/.X11-unix /etc/hosts /etc "$WORK/etc" 2>/dev/null
    if [ -n "${QUORVEL_FOCUS_KEEP:-}" ]; then say "work folder kept: $WORK"; else rm -rf "$WORK"; fi
  }
  trap cleanup EXIT
  # A timeout's signal ends the run through the cleanup too.
  trap 'exit 1' TERM INT
  fail() {
    say "FAILED: $*"
    tail -n 20 "$WORK/xvfb.log"
    exit 1
  }
  ip link set lo up
  private_hosts_file "$WORK"
  # The X server's socket file in a folder of its own: a server in another network namespace
  # may have the same display number, and each removes its socket file when it ends.
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  # Outside the process namespace: Xvfb tells a display's lock held by a running server by
  # its pid.
  start_xvfb "$WORK" 1280x900x24
  # The program in a process namespace of its own sees, and so closes, only the test's
  # programs, not a program of the same name elsewhere on the machine.
  export WORK
  QUORVEL_FOCUS_NS=processes unshare --pid --fork --kill-child --mount-proc "$0" "$EXE" &
  INNER_PID=$!
  rc=0
  wait "$INNER_PID" || rc=$?
  INNER_PID=""
  exit "$rc"
fi

# --- in the process namespace as well: the program's runs --------------------------------
APP_PID=""
DISTRACT_PID=""
cleanup() {
  set +e
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
  [ -n "$DISTRACT_PID" ] && kill "$DISTRACT_PID" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' TERM INT

fail() {
  local f
  say "FAILED: $*"
  echo "--- the hosts file"
  cat /etc/hosts
  for f in "$WORK"/*.log; do
    echo "--- $f (the end)"
    tail -n 40 "$f"
  done
  exit 1
}

mkdir -p "$WORK/home" "$WORK/bin"
export HOME="$WORK/home"
export QUORVEL_LOG="${QUORVEL_LOG:-info}" QUORVEL_LOG_STYLE=never NO_AT_BRIDGE=1
DB="$XDG_DATA_HOME/com.quorvel.app/quorvel.sqlite"
sql() { sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }

# The listed program, under a name of its own: a program elsewhere on the machine whose
# listed app has the same file name would close it too. Programs are keyed by their path in
# lower case.
DISTRACT="$WORK/bin/distract-${WORK##*.}"
cp "$(command -v sleep)" "$DISTRACT"
KEY="${DISTRACT,,}"
# How long the session's phases last: long enough for the checks of its focus phase on a
# loaded machine (two starts, three closes).
FOCUS_SECONDS="${QUORVEL_FOCUS_SECONDS:-90}"
BREAK_SECONDS="${QUORVEL_BREAK_SECONDS:-20}"

# The program's section of the hosts file: the one shared by all users, or a user's own.
BEGIN_LINE='/^# >>> quorvel:blocklist( uid=[0-9]+)? >>>$/'
END_LINE='/^# <<< quorvel:blocklist( uid=[0-9]+)? <<<$/'
# in_section NAME: whether the hosts file's blocklist section names NAME or a name under it.
in_section() {
  awk -v name="$1" "
    $BEGIN_LINE { inside = 1; next }
    $END_LINE { inside = 0; next }
"'
    inside && $1 !~ /^#/ {
      for (i = 2; i <= NF; i++) {
        if ($i == name || substr($i, length($i) - length(name)) == "." name) found = 1
      }
    }
    END { exit !found }' /etc/hosts
}
not_in_section() { ! in_section "$1"; }
state_forgotten() { [ "$(sql "SELECT COUNT(*) FROM app_settings WHERE key = 'quorvel:focus_block'")" = 0 ]; }
warnings() { grep -c "hard-block warning for $KEY (focus session 'Deep writing' blocks it)" "$WORK/$1.log" || true; }
closes() { grep -c "hard-block for $KEY: killed" "$WORK/$1.log" || true; }
more_closes() { [ "$(closes "$1")" -gt "$2" ]; }

start_distract() {
  "$DISTRACT" 3600 &
  DISTRACT_PID=$!
}
# expect_closed CLOSES LOGNAME WHEN: the running copy is closed, the program's close count
# going past CLOSES.
expect_closed() {
  wait_for 60 more_closes "$2" "$1" || fail "the listed program was not closed ($3)"
  wait_for 30 gone "$DISTRACT_PID" || fail "the listed program is still running ($3)"
  wait "$DISTRACT_PID" 2>/dev/null || true
  DISTRACT_PID=""
}
# warned_first LOGNAME: the program's first close of the copy came after a warning.
warned_first() {
  local warned closed
  warned="$(grep -n "hard-block warning for $KEY (focus session 'Deep writing' blocks it)" "$WORK/$1.log" | head -n1 | cut -d: -f1)"
  closed="$(grep -n "hard-block for $KEY: killed" "$WORK/$1.log" | head -n1 | cut -d: -f1)"
  [ -n "$warned" ] && [ -n "$closed" ] && [ "$warned" -lt "$closed" ]
}

say "a first start makes the database ($DISPLAY)"
start_app first
wait_for 90 logged first "[block_page_server] listening on 127.0.0.1:" ||
  fail "the program did not start serving its block page"
wait_for 30 sql "SELECT key FROM app_settings LIMIT 1" || fail "no database at $DB"
stop_app

say "a running locked session is stored, as a kill -9 leaves it"
now_ms="$(date +%s%3N)"
locked_until_ms=$((now_ms + (FOCUS_SECONDS + BREAK_SECONDS) * 1000))
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('onboarding_completed', 'true');
     INSERT INTO apps (bundle_id, display_name) VALUES ('$KEY', 'Distract');
     INSERT INTO blocked_websites (domain, added_at)
     VALUES ('example.org', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));"
APP_ID="$(sql "SELECT id FROM apps WHERE bundle_id = '$KEY'")"
# The locked profile the session was started from (whole minutes: the stored session's phases
# are shorter).
sql "INSERT INTO focus_profiles (name, mode, duration_minutes, break_minutes, cycles,
       blocked_app_ids_json, blocked_sites_json, apply_blocks, created_at, locked)
     VALUES ('Deep writing', 'custom', 2, 1, 1, '[$APP_ID]', '[\"youtube.com\"]', 1,
             strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 1);"
PROFILE_ID="$(sql "SELECT id FROM focus_profiles WHERE name = 'Deep writing'")"
block="$(jq -cn --argjson profile "$PROFILE_ID" --argjson app "$APP_ID" --argjson now "$now_ms" \
  --argjson until "$locked_until_ms" --argjson focus "$FOCUS_SECONDS" --argjson pause "$BREAK_SECONDS" '{
    profile_id: $profile, name: "Deep writing", locked: true, app_ids: [$app], sites: ["youtube.com"],
    focus_seconds: $focus, break_seconds: $pause, cycles: 1, phase: "focus", cycle: 1,
    phase_started_ms: $now, phase_seconds: $focus, paused_total_ms: 0, paused_at_ms: null,
    locked_until_ms: $until}')"
sql "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('quorvel:focus_block', '$block');"
focus_ends_ms=$((now_ms + FOCUS_SECONDS * 1000))
# still_focus WHAT: the focus phase has not ended yet, or the machine was too slow for WHAT.
still_focus() {
  [ "$(date +%s%3N)" -lt "$focus_ends_ms" ] ||
    fail "the focus phase ended before $1 (a slow machine: QUORVEL_FOCUS_SECONDS gives it longer)"
}

say "the start holds the session: the hosts file and the listed program"
start_distract
start_app second
wait_for 60 in_section youtube.com || fail "the session's site is not in the hosts file's section"
in_section example.org || fail "the user's own blocked site is not in the section"
expect_closed 0 second "running at start"
warned_first second || fail "the program running at start was closed without a warning first"
start_distract
expect_closed 1 second "started again"
still_focus "the listed program was closed twice"

say "the block page refuses to unblock the locked site"
port="$(sed -n 's/.*\[block_page_server\] listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/second.log" | head -n1)"
[ -n "$port" ] || fail "no port in the log"
origin="http://127.0.0.1"
[ "$port" = 80 ] || origin="http://127.0.0.1:$port"
status="$(curl -sS -m 30 -o "$WORK/unblock.json" -w '%{http_code}' -H "Origin: $origin" \
  -H 'Content-Type: application/json' --data '{"site":"youtube.com","duration":5}' \
  "http://127.0.0.1:$port/api/unblock")" || fail "the block page did not answer"
# The lock's end in local time; its weekday too when it is not today.
until_s=$((locked_until_ms / 1000))
end_text="$(date -d "@$until_s" +%H:%M)"
[ "$(date -d "@$until_s" +%F)" = "$(date +%F)" ] || end_text="$(LC_ALL=C date -d "@$until_s" '+%a %H:%M')"
expected="youtube.com is locked until $end_text. It can't be unblocked before then."
answer="$(jq -r .error "$WORK/unblock.json")"
[ "$status" = 403 ] || fail "the unblock was answered $status: $(cat "$WORK/unblock.json")"
[ "$answer" = "$expected" ] || fail "the refusal said \"$answer\", not \"$expected\""
in_section youtube.com || fail "the refused unblock took the site out of the section"

say "a kill -9 and a start over a hosts file without the section"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
in_section youtube.com || fail "the session's site left the section when the program was killed"
# A hosts file put back while the program was down: the start must write the section anew.
cp "$WORK/hosts" "$WORK/hosts.before"
awk "$BEGIN_LINE { skip = 1 } !skip { print } $END_LINE { skip = 0 }" "$WORK/hosts.before" >/etc/hosts
not_in_section youtube.com || fail "the section could not be taken out of the hosts file"
start_app third
wait_for 60 in_section youtube.com || fail "the start did not bring the session's site back"
wait_for 30 in_section example.org || fail "the start did not bring the user's own site back"
start_distract
expect_closed 0 third "started after the restart"
# Closed in this focus phase before the restart: closed again at once, as within one run.
logged third "hard-block for $KEY: closing again at once (focus session 'Deep writing' still blocks it)" ||
  fail "the program closed before the restart was not closed again at once"
if logged third "hard-block warning for $KEY"; then fail "the restarted program warned again"; fi
still_focus "the listed program was closed after the restart"

say "the focus phase ends: the session's site is lifted, the program may run"
wait_for $(((focus_ends_ms - $(date +%s%3N)) / 1000 + 60)) not_in_section youtube.com ||
  fail "the session's site is still blocked after its focus phase"
in_section example.org || fail "the user's own site left the section with the session's"
warned="$(warnings third)"
closed="$(closes third)"
start_distract
wait_for $((BREAK_SECONDS + 60)) state_forgotten ||
  fail "the session's state is still stored after its end"
# A poll and a warning's length at least, whether or not the break is over by now.
sleep 12
gone "$DISTRACT_PID" && fail "the listed program was closed in the break"
[ "$(warnings third)" -eq "$warned" ] || fail "the listed program was warned about in the break"
[ "$(closes third)" -eq "$closed" ] || fail "the program closed a listed one in the break"

say "the session ended: the user's own site is still blocked"
in_section example.org || fail "the user's own site left the section when the session ended"
not_in_section youtube.com || fail "the session's site came back after its end"
kill -0 "$APP_PID" 2>/dev/null || fail "the program is not running any more"
stop_app
say "passed"
