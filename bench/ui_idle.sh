#!/usr/bin/env bash
# Idle CPU of the real window, page by page, against a bare WebKitGTK window idling beside
# it on a second screen for the whole run: each sample measures both windows over the same
# seconds, so the machine's load (others' builds) falls on both. Pages: the first-run
# welcome screen (a fresh home), then on a two-year database Today, each page of the
# navigation, and Today again after them all. Also prints when the welcome screen and
# Today became visible after the spawn.
#   bench/ui_idle.sh [BUILD_DIR]      (a GUI build: src/quorvel, bench/bare_webview, bench/xwin)
# Knobs (environment): SAMPLES per page (3) of IDLE_SECONDS (20) each, PROBE_SECONDS how
# long the page probe watches after a load (10; idle is measured once it has stopped),
# BARE_SETTLE_SECONDS the bare window rests before the first sample (60), PAGE_REST_SECONDS
# each page of the program rests before its samples (as long as the bare window),
# BENCH_DISPLAY=sway runs under a headless sway (Wayland) instead of Xvfb, KEEP=1 keeps
# the logs, PRESSURE_MONITOR=1 leaves WebKit's memory pressure monitor on (see below).
# CPU is each window's cgroup's cpu.stat (bench/tools/window_runs.sh): every process and
# thread of the window, ended ones included; the window's web process (what its page
# costs) is moved into a cgroup of its own below it and counted the same way. A ratio is taken against at least IDLE_FLOOR
# (0.01 % of a core, 2 ms in 20 s), so that a bare window sleeping better than that does
# not turn noise into a large ratio.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(realpath "${1:-build}")"
EXE="$BUILD/src/quorvel"
BARE="$BUILD/bench/bare_webview"
XWIN="$BUILD/bench/xwin"
SAMPLES="${SAMPLES:-3}"
IDLE_SECONDS="${IDLE_SECONDS:-20}"
PROBE_SECONDS="${PROBE_SECONDS:-10}"
BARE_SETTLE_SECONDS="${BARE_SETTLE_SECONDS:-60}"
PAGE_REST_SECONDS="${PAGE_REST_SECONDS:-$BARE_SETTLE_SECONDS}"
IDLE_FLOOR=0.01
TODAY_TEXT="${TODAY_TEXT:-On device today|Top apps and sites|Showing }"
BARE_TEXT="Bare page ready"
WELCOME_TEXT="Step 1 of 4"
USER_NAME="Bench"
SETTLE_SECONDS=4
REST_X=1270 REST_Y=810
# The navigation's labels, in the order visited, with the name each figure takes; B is
# the account entry at the sidebar's foot (the user's initial), which opens the profile.
PAGES=("Apps|Apps" "Schedule|Schedule" "Websites|Websites" "Insights|Insights"
  "Settings|Settings" "B|Profile")

for f in "$EXE" "$BARE" "$XWIN"; do
  [ -x "$f" ] || { echo "ui_idle: $f is missing (a GUI build with the benches)"; exit 1; }
done

WORK="$(mktemp -d /tmp/quorvel-idle.XXXXXX)"
GROUP=""
BARE_GROUP="" BARE_CGROUP=""
cleanup() {
  stop_window
  [ -n "$BARE_GROUP" ] && stop_group "$BARE_GROUP" "$BARE_CGROUP"
  remove_run_cgroup
  display_stop
  if [ "${KEEP:-0}" = 1 ]; then echo "ui_idle: the logs stay in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "ui_idle: $*"; exit 1; }
source "$HERE/../tests/support/xvfb.sh"
source "$HERE/tools/probe_lines.sh"
source "$HERE/tools/window_runs.sh"
source "$HERE/tools/window_display.sh"
display_start 1600x1000x24
side_display_start 1600x1000x24
export XDG_CACHE_HOME="$WORK/cache"
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_LOG=warn
export QUORVEL_WEBVIEW_PROBE_SECONDS="$PROBE_SECONDS"
# WebKit's memory pressure monitor, a thread of each window's own process, reads
# /proc/meminfo, /proc/zoneinfo and the memory cgroup every 1 to 5 s (the more memory
# the machine uses, the more often). It is the same in both windows, but its cost is the
# machine's (here a read of /proc/zoneinfo takes ~25 ms of kernel time, and others'
# builds fill the memory), and it would bury what the pages do at rest.
MONITOR=on
if [ "${PRESSURE_MONITOR:-0}" != 1 ]; then
  export WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1
  MONITOR=off
fi
# The probe starts when the page has loaded, a few seconds after the spawn at worst.
PROBE_SECONDS=$((PROBE_SECONDS + 5))

wait_visible() {  # wait_visible TEXTS: waits, then sets VISIBLE
  wait_for 90 has_visible "$LOG" "$1" || fail "the page never showed '$1' uncovered (see $LOG)"
  VISIBLE="$(visible_at "$LOG" "$1")"
}

# The CPU (ms) of each of the window's processes in one `xwin cpu` output.
per_process() { awk '/^proc / { split($3, c, "="); split($4, t, "="); printf "%s %.1f ms; ", substr(c[2], 1, 15), t[2] / 1e6 }' "$1"; }

# measure NAME: SAMPLES samples of both windows at once; one line per sample in
# $WORK/idle.txt: NAME PROGRAM_PCT PROGRAM_WEB_PCT BARE_PCT BARE_WEB_PCT.
measure() {
  local i bare_job p b
  # A page just drawn still has its web process collecting and trimming caches for up to a
  # minute, as the bare page had: each is measured at rest after the same wait.
  sleep "$PAGE_REST_SECONDS"
  for i in $(seq "$SAMPLES"); do
    "$XWIN" cpu "$BARE_CGROUP" "$BARE_PID" "$IDLE_SECONDS" >"$WORK/sample.bare" &
    bare_job=$!
    "$XWIN" cpu "$CGROUP" "$PID" "$IDLE_SECONDS" >"$WORK/sample.prog" ||
      fail "$1: the program's window ended while idle (see $LOG)"
    wait "$bare_job" || { check_bare "$BARE_LOG"; fail "the bare window ended (see $BARE_LOG)"; }
    check_bare "$BARE_LOG"
    p="$(grep '^total' "$WORK/sample.prog")"
    b="$(grep '^total' "$WORK/sample.bare")"
    echo "$1 $(kv tree_pct "$p") $(kv web_pct "$p") $(kv tree_pct "$b") $(kv web_pct "$b")" >>"$WORK/idle.txt"
    echo "    $1, sample $i: program $(kv tree_pct "$p") %, its web process $(kv web_pct "$p") % ($(per_process "$WORK/sample.prog")); bare $(kv tree_pct "$b") %, web process $(kv web_pct "$b") %"
  done
}

echo "ui_idle: $(display_name), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$SAMPLES samples of $IDLE_SECONDS s per page, the bare window measured over the same seconds;"
echo "WebKit's memory pressure monitor $MONITOR"
seed_two_years

echo "the bare window, on the second screen for the whole run"
mkdir -p "$WORK/bare-data" "$WORK/bare-cache"
XDG_DATA_HOME="$WORK/bare-data" XDG_CACHE_HOME="$WORK/bare-cache" on_side launch bare "$BARE"
wait_visible "$BARE_TEXT"
split_web_process
BARE_PID="$PID" BARE_GROUP="$GROUP" BARE_CGROUP="$CGROUP" BARE_LOG="$LOG"
GROUP="" CGROUP=""
[ "$BENCH_DISPLAY" = sway ] || on_side win_focus "$WIN" "$REST_X" "$REST_Y"
# A web process keeps working for a while after its page loaded (its collector, its
# caches): the bare window is not a baseline before then.
sleep "$BARE_SETTLE_SECONDS"

echo "program: the first-run welcome screen"
fresh_home
launch welcome "$EXE"
wait_visible "$WELCOME_TEXT"
split_web_process
echo "    welcome visible $((VISIBLE - SPAWN)) ms after the spawn (mapped $((MAP - SPAWN)) ms)"
rest_pointer
wait_probe_end
measure welcome
stop_window

echo "program: Today, every page, Today again"
fresh_home "$WORK/seeded"
launch program "$EXE"
wait_visible "$TODAY_TEXT"
split_web_process
echo "    Today visible $((VISIBLE - SPAWN)) ms after the spawn (mapped $((MAP - SPAWN)) ms)"
rest_pointer
wait_probe_end
measure Today
for page in "${PAGES[@]}"; do
  click_label "${page%%|*}"
  rest_pointer
  sleep "$SETTLE_SECONDS"
  measure "${page#*|}"
done
click_label Today
rest_pointer
sleep "$SETTLE_SECONDS"
measure visited
stop_window

# ---- the table --------------------------------------------------------------------------

ON="Xvfb"
[ "$BENCH_DISPLAY" = sway ] && ON="sway"
echo
echo "on $(display_name); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg);"
echo "WebKit's memory pressure monitor $MONITOR"
echo "medians over $SAMPLES samples of $IDLE_SECONDS s (ranges in brackets); the ratio is each"
echo "sample's program against the bare window in the same seconds (at least $IDLE_FLOOR %);"
echo "the whole window is its processes together, the page its web process alone"
echo
echo "| idle CPU, $ON, % of a core | program, whole window | bare window, same seconds | ratio | its page (web process) | bare page | ratio | page ≤ 2× bare |"
echo "|---|---|---|---|---|---|---|---|"
for name in welcome Today Apps Schedule Websites Insights Settings Profile visited; do
  awk -v n="$name" -v floor="$IDLE_FLOOR" '
    function med(a, k,   i, j, t) {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    function span(a, k,   i, lo, hi) {
      lo = hi = a[1]
      for (i = 2; i <= k; i++) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
      return sprintf(fmt, lo) "–" sprintf(fmt, hi)
    }
    $1 == n {
      k++; p[k] = $2; w[k] = $3; b[k] = $4; bw[k] = $5
      r[k] = $2 / ($4 > floor ? $4 : floor); rw[k] = $3 / ($5 > floor ? $5 : floor)
    }
    END {
      if (!k) exit
      label = n == "visited" ? "Today after every page" : n == "welcome" ? "first-run welcome" : n
      fmt = "%.3f"
      pp = span(p, k); ww = span(w, k); bb = span(b, k); bbw = span(bw, k)
      fmt = "%.1f"
      rr = span(r, k); rrw = span(rw, k)
      m = med(r, k); mw = med(rw, k)
      printf "| %s | %.3f (%s) | %.3f (%s) | %.1f× (%s) | %.3f (%s) | %.3f (%s) | %.1f× (%s) | %s |\n", label, med(p, k), pp, med(b, k), bb, m, rr, med(w, k), ww, med(bw, k), bbw, mw, rrw, mw <= 2 ? "met" : "not met"
    }' "$WORK/idle.txt"
done
