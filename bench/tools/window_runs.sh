# Sourced by the window benches (ui_window.sh, ui_memory.sh): starting the real
# window on a clean home, reading the figures its runs leave, and the seeded
# two-year database. The caller sets WORK, XWIN and fail, and has sourced
# window_display.sh.
#
# Each window runs in a cgroup of its own, made for it under the cgroup v2 hierarchy and
# removed once it has ended: the cgroup's cpu.stat counts every thread of every process
# of the window (the web and network processes, and those that ended), to the
# microsecond, where /proc's utime+stime counts 10 ms ticks and a walk of the live
# threads loses the ended ones. No controller is enabled, so nothing limits the window.

kv() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
median() { sort -g | awk '{ a[NR] = $1 } END { if (!NR) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%s–%s", lo, hi }'; }

# Starts a clean home for the next window: TEMPLATE is a folder with data/ and config/, or empty.
fresh_home() {
  rm -rf "$WORK/data" "$WORK/config" "$WORK/run"
  mkdir -p "$WORK/data" "$WORK/config" "$WORK/run"
  chmod 700 "$WORK/run"
  if [ -n "${1:-}" ]; then
    cp -a "$1/data/." "$WORK/data/"
    cp -a "$1/config/." "$WORK/config/"
  fi
}

# The cgroup v2 hierarchy: /sys/fs/cgroup alone, or beside the v1 ones as unified/.
cgroup_root() {
  local dir
  for dir in /sys/fs/cgroup /sys/fs/cgroup/unified; do
    [ "$(stat -fc %T "$dir" 2>/dev/null)" = cgroup2fs ] && { echo "$dir"; return 0; }
  done
  return 1
}

CGROUP=""  # the cgroup of the window running now

# RUN_CGROUP: the folder that holds this run's window cgroups; made on first use.
RUN_CGROUP=""
make_run_cgroup() {
  [ -z "$RUN_CGROUP" ] || return 0
  local root
  root="$(cgroup_root)" || fail "no cgroup v2 hierarchy is mounted (the CPU figures need one)"
  mkdir "$root/quorvel-bench.$$" 2>/dev/null ||
    fail "cannot make a cgroup under $root (run as root, or where a cgroup is delegated to you)"
  RUN_CGROUP="$root/quorvel-bench.$$"
}

# Ends a window (its process group), waiting up to STOP_WAIT_S (10 s) before killing
# what is left (its cgroup too: a process that left the group), then removes its cgroup.
stop_group() {  # stop_group GROUP CGROUP (either may be empty)
  local i
  if [ -n "$1" ]; then
    kill -TERM -- "-$1" 2>/dev/null || true
    for i in $(seq $((${STOP_WAIT_S:-10} * 5))); do
      pgrep -g "$1" >/dev/null || break
      sleep 0.2
    done
    kill -KILL -- "-$1" 2>/dev/null || true
  fi
  [ -n "$2" ] && [ -d "$2" ] || return 0
  echo 1 >"$2/cgroup.kill" 2>/dev/null || true
  for i in $(seq 50); do
    { [ ! -d "$2/web" ] || rmdir "$2/web" 2>/dev/null; } && rmdir "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "    (the cgroup $2 could not be removed)"
}

# Ends the window running now (also one that never mapped).
stop_window() {
  stop_group "$GROUP" "$CGROUP"
  GROUP="" CGROUP=""
}

# Removes this run's cgroups once its windows are gone.
remove_run_cgroup() {
  [ -n "$RUN_CGROUP" ] || return 0
  find "$RUN_CGROUP" -depth -type d -exec rmdir {} \; 2>/dev/null ||
    echo "    (the cgroup $RUN_CGROUP could not be removed)"
  RUN_CGROUP=""
}

# launch NAME CMD...: starts the window in a cgroup of its own (CGROUP); sets PID, SPAWN,
# MAP, WIN; the window's output goes to $WORK/NAME.log.
launch() {
  local name="$1" out
  shift
  LOG="$WORK/$name.log"
  make_run_cgroup
  CGROUP="$RUN_CGROUP/$name"
  rmdir "$CGROUP" 2>/dev/null || true
  mkdir "$CGROUP" || fail "cannot make the cgroup $CGROUP"
  # The command joins the cgroup before it runs, so that all it starts is counted there.
  # shellcheck disable=SC2016
  out="$(win_spawn "$LOG" "${LAUNCH_WAIT_MS:-60000}" -- \
    sh -c 'echo 0 >"$0/cgroup.procs" && exec "$@"' "$CGROUP" "$@")" || true
  PID="$(kv pid "$out")"
  GROUP="$PID"
  SPAWN="$(kv spawn "$out")"
  MAP="$(kv map "$out")"
  WIN="$(kv window "$out")"
  [ -n "$MAP" ] && [ "$MAP" != none ] || fail "$name: the window never mapped (see $LOG)"
}

# Moves the window's web process (the page) into a cgroup of its own below the window's,
# so that its CPU is counted apart as exactly as the whole window's (xwin cpu's web_pct).
# No controller is enabled, so a cgroup may hold processes beside a child.
split_web_process() {
  local p
  for p in $(cat "$CGROUP/cgroup.procs"); do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ]; then
      mkdir -p "$CGROUP/web"
      echo "$p" >"$CGROUP/web/cgroup.procs" || fail "cannot move the web process $p into $CGROUP/web"
      return 0
    fi
  done
  fail "no web process in $CGROUP"
}

# window_cpu SECONDS: xwin cpu for the window running now.
window_cpu() { "$XWIN" cpu "$CGROUP" "$PID" "$1"; }

# The bare window exits when its page reports an error: a busy baseline would make
# every ratio look better than it is.
check_bare() {  # check_bare LOG
  local line
  line="$(grep -m1 -F '[bare] page error' "$1" || true)"
  [ -z "$line" ] || fail "the bare window's page failed, so it is no baseline: $line (see $1)"
}

# ---- driving the program's window, from its page probe's lines in $LOG -------------------
# The caller sets REST_X and REST_Y, PROBE_SECONDS (how long the probe watches after the
# spawn, rounded up) and SETTLE_SECONDS.

# The centre of a navigation button and the content's left edge, from the probe.
# LABEL is the button's first line of text (or its aria-label); "last" is the last button
# (the account entry at the sidebar's foot).
target() {  # target LABEL -> "X Y"
  local list
  list="$(grep -F "[probe] targets at " "$LOG" | tail -n1 | tr '|' '\n' | sed -n 's/^\(.*\)@\([0-9]*\),\([0-9]*\)$/\1|\2 \3/p')"
  if [ "$1" = last ]; then
    tail -n1 <<<"$list" | cut -d'|' -f2
  else
    awk -F'|' -v l="$1" '$1 == l { print $2; exit }' <<<"$list"
  fi
}

click_label() {
  local xy
  xy="$(target "$1")"
  [ -n "$xy" ] || fail "no '$1' in the navigation (see $LOG)"
  # shellcheck disable=SC2086
  win_click "$WIN" $xy
}

# The pointer at rest inside the window (which then has the focus), off the sidebar.
rest_pointer() { win_focus "$WIN" "$REST_X" "$REST_Y"; }
# Waits until the probe has stopped (it polls the page every 50 ms) and the page has settled.
wait_probe_end() {
  local left=$((SPAWN / 1000 + PROBE_SECONDS - $(date +%s)))
  ((left > 0)) && sleep "$left"
  sleep "$SETTLE_SECONDS"
}

# seed_two_years: a first start of $EXE on a clean home, then two years of
# usage for $USER_NAME; the folder is kept in $WORK/seeded.
seed_two_years() {
  echo "seeding a two-year data folder"
  fresh_home
  launch seed "$EXE"
  wait_for 90 test -s "$WORK/data/com.quorvel.app/quorvel.sqlite" || fail "no database was created"
  wait_for 90 grep -qF "[probe] page text at " "$LOG" || fail "the first page never loaded"
  sleep 2
  stop_window
  fill_two_years "$WORK/data/com.quorvel.app/quorvel.sqlite" "$USER_NAME"
  mkdir -p "$WORK/seeded"
  cp -a "$WORK/data" "$WORK/config" "$WORK/seeded/"
}

# fill_two_years DB USER_NAME: fills a database the program has just made
# with two years of usage (100 programs, 40 of them tracked, 30 sites) and the
# first-run flow done, then says what it holds.
fill_two_years() {
  local started=$SECONDS
  sqlite3 "$1" <<SQL
PRAGMA synchronous = OFF;
BEGIN;
INSERT OR REPLACE INTO app_settings (key, value) VALUES
  ('onboarding_completed', 'true'), ('onboarding_step', 'done'), ('user_name', '$2');
WITH RECURSIVE p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < 39)
INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes)
  SELECT printf('/opt/vendor%02d/bin/program%02d', i, i), printf('Program %02d', i), 'other', 1440 FROM p;
WITH RECURSIVE d(n) AS (SELECT 729 UNION ALL SELECT n - 1 FROM d WHERE n > 0),
               p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < 99)
INSERT INTO foreground_usage (bundle_id, display_name, date, seconds)
  SELECT printf('/opt/vendor%02d/bin/program%02d', i, i), printf('program%02d', i),
         date('now', 'localtime', printf('-%d days', n)), 5 + (n * 7919 + i * 104729) % 14395
  FROM d, p;
INSERT INTO usage_records (app_id, date, seconds)
  SELECT a.id, f.date, f.seconds FROM foreground_usage f JOIN apps a ON a.bundle_id = f.bundle_id;
WITH RECURSIVE d(n) AS (SELECT 729 UNION ALL SELECT n - 1 FROM d WHERE n > 0),
               s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < 29)
INSERT INTO site_time (date, domain, seconds, last_seen_at)
  SELECT date('now', 'localtime', printf('-%d days', n)), printf('site%02d.example.com', j),
         (5 + (n * 31 + j * 977) % 14395) / 4,
         date('now', 'localtime', printf('-%d days', n)) || 'T12:00:00+00:00'
  FROM d, s;
COMMIT;
SQL
  echo "  filled in $((SECONDS - started)) s: $(sqlite3 "$1" \
    "SELECT (SELECT count(*) FROM foreground_usage) || ' foreground rows, ' || (SELECT count(*) FROM usage_records) || ' usage records, ' || (SELECT count(*) FROM site_time) || ' site rows'")"
}
