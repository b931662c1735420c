#!/usr/bin/env bash
# The real window against a bare WebKitGTK window, in one run, under Xvfb or headless sway: window mapped,
# Today visible on a two-year database, memory after every page, cached page switches and
# Insights cold. The idle CPU figures are bench/ui_idle.sh's.
#   bench/ui_window.sh [BUILD_DIR]      (a GUI build: src/quorvel, bench/bare_webview, bench/xwin)
# Knobs (environment): RUNS start-up runs of each window (3), SWITCHES cached page switches
# (10), TODAY_TEXT the texts that mean Today has its data ('On device today|Top apps and
# sites|Showing '), KEEP=1 keeps the logs, BENCH_DISPLAY=sway runs both windows under a
# headless sway (Wayland) instead of Xvfb.
set -euo pipefail
BUILD="$(realpath "${1:-build}")"
EXE="$BUILD/src/quorvel"
BARE="$BUILD/bench/bare_webview"
XWIN="$BUILD/bench/xwin"
READS="$BUILD/bench/insights_commands"
RUNS="${RUNS:-3}"
SWITCHES="${SWITCHES:-10}"
TODAY_TEXT="${TODAY_TEXT:-On device today|Top apps and sites|Showing }"
BARE_TEXT="Bare page ready"
USER_NAME="Bench"
PROBE_SECONDS=31   # the page probe looks for 30 s after the page loads, then stops
SETTLE_SECONDS=4
# Where the pointer rests while idle: inside the window (which then has the focus), off the sidebar.
REST_X=1270 REST_Y=810

for f in "$EXE" "$BARE" "$XWIN" "$READS"; do
  [ -x "$f" ] || { echo "ui_window: $f is missing (a GUI build with the benches)"; exit 1; }
done

WORK="$(mktemp -d /tmp/quorvel-window.XXXXXX)"
GROUP=""   # the process group of the window running now
cleanup() {
  stop_window
  remove_run_cgroup
  display_stop
  if [ "${KEEP:-0}" = 1 ]; then echo "ui_window: the logs stay in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "ui_window: $*"; exit 1; }
source "$(dirname "$0")/../tests/support/xvfb.sh"
source "$(dirname "$0")/tools/probe_lines.sh"
source "$(dirname "$0")/tools/window_runs.sh"
source "$(dirname "$0")/tools/window_display.sh"
display_start 1600x1000x24
export XDG_CACHE_HOME="$WORK/cache"
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_LOG=warn

# ---- helpers ---------------------------------------------------------------------------

wait_visible() {  # wait_visible TEXTS: waits, then sets VISIBLE
  wait_for 90 has_visible "$LOG" "$1" || fail "the page never showed '$1' uncovered (see $LOG)"
  VISIBLE="$(visible_at "$LOG" "$1")"
}
has_chart() { [ -n "$(probe_after "$LOG" charts "$1" ': [1-9]')" ]; }

content_left() { grep -F "[probe] targets at " "$LOG" | tail -n1 | sed -n 's/.*content-left=\([0-9]*\).*/\1/p'; }
window_size() { win_size "$WIN"; }


# switch_to LABEL TIMEOUT_MS: clicks the entry and watches the content's pixels; sets SWITCH.
switch_to() {
  local xy left w h
  xy="$(target "$1")"
  [ -n "$xy" ] || fail "no '$1' in the navigation (see $LOG)"
  left="$(content_left)"
  read -r w h < <(window_size)
  # shellcheck disable=SC2086
  SWITCH="$(win_switch "$WIN" $xy "$left" 0 "$((w - left))" "$h" "$2")" || true
  echo "    switch to $1: $SWITCH"
}


record() {  # record FIGURE VALUE: a number, else the miss is only noted
  if [[ "$2" =~ ^[0-9.]+$ ]]; then echo "$2" >>"$WORK/$1.fig"; else echo "    ($1: nothing seen)"; fi
}
fig() { cat "$WORK/$1.fig" 2>/dev/null | median; }
figrange() { cat "$WORK/$1.fig" 2>/dev/null | range; }

# ---- the seeded data folder: two years of usage, onboarding done ------------------------

seed() {
  seed_two_years
  # Insights' baseline: its three reads through the dispatcher, on a copy of this database.
  cp "$WORK/data/com.quorvel.app/quorvel.sqlite" "$WORK/reads.sqlite"
  INSIGHTS_READS="$("$READS" "$WORK/reads.sqlite" 10)" || fail "Insights' reads failed"
  echo "  Insights' three reads: $INSIGHTS_READS"
}

# ---- the runs ---------------------------------------------------------------------------

startup_bare() {
  fresh_home
  launch bare "$BARE"
  wait_visible "$BARE_TEXT"
  check_bare "$LOG"
  record bare.map $((MAP - SPAWN))
  record bare.visible $((VISIBLE - SPAWN))
  echo "  bare:    mapped $((MAP - SPAWN)) ms, page visible $((VISIBLE - SPAWN)) ms"
}

startup_program() {
  fresh_home "$WORK/seeded"
  launch program "$EXE"
  wait_visible "$TODAY_TEXT"
  record prog.map $((MAP - SPAWN))
  record prog.visible $((VISIBLE - SPAWN))
  echo "  program: mapped $((MAP - SPAWN)) ms, Today visible $((VISIBLE - SPAWN)) ms"
  # Insights, never shown yet: the click, then its tiles in the page, its chart, its pixels.
  sleep 1.5
  switch_to Insights 8000
  local click tiles chart
  click="$(kv click "$SWITCH")"
  record insights.first "$(kv first "$SWITCH")"
  record insights.settled "$(kv settled "$SWITCH")"
  wait_for 10 has_chart "$click" || true
  tiles="$(probe_after "$LOG" 'page text' "$click" 'Daily average on device')"
  chart="$(probe_after "$LOG" charts "$click" ': [1-9]')"
  [ -n "$tiles" ] && record insights.tiles $((tiles - click))
  [ -n "$chart" ] && record insights.chart $((chart - click))
  echo "    Insights cold: tiles in the page ${tiles:+$((tiles - click))} ms, chart drawn ${chart:+$((chart - click))} ms"
}

echo "ui_window: $(display_name), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
seed

echo "start-up, $RUNS runs of each window, interleaved"
for run in $(seq "$RUNS"); do
  echo " run $run"
  if ((run % 2)); then
    startup_bare; stop_window; startup_program; stop_window
  else
    startup_program; stop_window; startup_bare; stop_window
  fi
done

echo "bare window: page switches"
fresh_home
launch bare-long "$BARE"
wait_visible "$BARE_TEXT"
rest_pointer
wait_probe_end
for i in $(seq "$SWITCHES"); do
  if ((i % 2)); then switch_to Second 4000; else switch_to First 4000; fi
  record bare.switch "$(kv first "$SWITCH")"
done
rest_pointer
sleep "$SETTLE_SECONDS"
window_cpu 0.1 | grep '^total' | sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p' >"$WORK/bare.rss"
check_bare "$LOG"
stop_window

echo "program: every page, page switches, Today again"
fresh_home "$WORK/seeded"
launch prog-long "$EXE"
wait_visible "$TODAY_TEXT"
rest_pointer
wait_probe_end
for label in Apps Schedule Websites Insights Settings B Today; do
  click_label "$label"
  sleep 1.5
done
PAGES=(Apps Websites Schedule Insights Settings Today)
for i in $(seq "$SWITCHES"); do
  switch_to "${PAGES[$(((i - 1) % ${#PAGES[@]}))]}" 4000
  record prog.switch "$(kv first "$SWITCH")"
  sleep 0.5
done
click_label Today
rest_pointer
sleep "$SETTLE_SECONDS"
window_cpu 0.1 | grep '^total' | sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p' >"$WORK/prog.rss"
window_cpu 0.1 | grep '^total' | sed -n 's/.*procs=\([0-9]*\).*/\1/p' >"$WORK/prog.procs"
window_cpu 0.1 | grep '^proc' | sed 's/^/    /'
stop_window

# ---- the table --------------------------------------------------------------------------

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a == a + 0) printf "%.2f×", a / b; else print "n/a" }'; }
met() { awk -v v="$1" -v lim="$2" 'BEGIN { if (v == v + 0 && v <= lim) print "met"; else print "not met" }'; }
# Rows taken under sway say so, so that one table can hold both.
ON=""
[ "$BENCH_DISPLAY" = sway ] && ON=", sway"
row() {  # row FIGURE OURS BASELINE RATIO GOAL MET
  local figure="$1"
  shift
  printf '| %s | %s | %s | %s | %s | %s |\n' "$figure$ON" "$@"
}

echo
echo "on $(display_name); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians (ranges in brackets): start-up and Insights over $RUNS runs, switches over $SWITCHES"
echo
echo "| figure | ours | baseline | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
m_prog="$(fig prog.map)"; m_bare="$(fig bare.map)"
r="$(ratio "$m_prog" "$m_bare")"
row "window mapped" "$m_prog ms ($(figrange prog.map))" "$m_bare ms ($(figrange bare.map)), bare WebKitGTK window" \
  "$r" "≤ 1.1× bare" "$(met "${r%×}" 1.1)"
v_prog="$(fig prog.visible)"; v_bare="$(fig bare.visible)"
r="$(ratio "$v_prog" "$v_bare")"
row "Today visible after spawn (2-year database)" "$v_prog ms ($(figrange prog.visible))" \
  "$v_bare ms ($(figrange bare.visible)), bare page visible" "$r" "≤ 1.3× bare" "$(met "${r%×}" 1.3)"
rp="$(awk '{ printf "%.0f", $1 / 1024 }' "$WORK/prog.rss")"; rb="$(awk '{ printf "%.0f", $1 / 1024 }' "$WORK/bare.rss")"
r="$(ratio "$rp" "$rb")"
row "memory after visiting every page (RSS, $(cat "$WORK/prog.procs") processes)" "$rp MiB" "$rb MiB, bare window" \
  "$r" "≤ 1.2× bare" "$(met "${r%×}" 1.2)"
s_prog="$(fig prog.switch)"; s_bare="$(fig bare.switch)"
row "cached page switch, real window, click to first changed pixel" "$s_prog ms ($(figrange prog.switch))" \
  "$s_bare ms ($(figrange bare.switch)), bare page swapping its content" "$(ratio "$s_prog" "$s_bare")" "≤ 100 ms" "$(met "$s_prog" 100)"
reads="$(kv median_ms "$INSIGHTS_READS")"
base_cell="$reads ms, its 3 commands at once through the dispatcher (median of 10; cold $(kv first_ms "$INSIGHTS_READS") ms)"
for case in "insights.first|Insights cold, real window, click to first changed pixel" \
            "insights.tiles|Insights cold, real window, click to its tiles in the page" \
            "insights.chart|Insights cold, real window, click to its chart drawn" \
            "insights.settled|Insights cold, real window, click to the last changed pixel"; do
  name="${case%%|*}"
  if [ -s "$WORK/$name.fig" ]; then
    v="$(fig "$name")"
    row "${case#*|}" "$v ms ($(figrange "$name"))" "$base_cell" "$(ratio "$v" "$reads")" "≤ 300 ms" "$(met "$v" 300)"
  else
    row "${case#*|}" "not seen" "$base_cell" "n/a" "≤ 300 ms" "not met"
  fi
done
