# Sourced by the window benches (ui_window.sh, ui_memory.sh): starting the real
# window on a clean home, reading the figures its runs leave, and the seeded
# two-year database. The caller sets WORK, XWIN and fail, and has sourced
# window_display.sh.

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

# Ends the window running now (its process group), waiting up to STOP_WAIT_S
# (10 s) before killing what is left.
stop_window() {
  [ -n "$GROUP" ] || return 0
  kill -TERM -- "-$GROUP" 2>/dev/null || true
  local i
  for i in $(seq $((${STOP_WAIT_S:-10} * 5))); do
    pgrep -g "$GROUP" >/dev/null || break
    sleep 0.2
  done
  kill -KILL -- "-$GROUP" 2>/dev/null || true
  GROUP=""
}

# launch NAME CMD...: sets PID, SPAWN, MAP, WIN; the window's output goes to $WORK/NAME.log.
launch() {
  local name="$1" out
  shift
  LOG="$WORK/$name.log"
  out="$(win_spawn "$LOG" "${LAUNCH_WAIT_MS:-60000}" -- "$@")" || true
  PID="$(kv pid "$out")"
  GROUP="$PID"
  SPAWN="$(kv spawn "$out")"
  MAP="$(kv map "$out")"
  WIN="$(kv window "$out")"
  [ -n "$MAP" ] && [ "$MAP" != none ] || fail "$name: the window never mapped (see $LOG)"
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
