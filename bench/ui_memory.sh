#!/usr/bin/env bash
# Memory after visiting every page, as bench/ui_window.sh takes it, without the rest of
# that run: the bare window settled, then the program on the same two-year database after
# every page and the cached switches; RSS of each window's processes and, for the program's
# own process and its web process, where it lies (/proc/PID/smaps_rollup and the largest
# mappings).
#   bench/ui_memory.sh [BUILD_DIR]      (a GUI build: src/quorvel, bench/bare_webview, bench/xwin)
# Knobs: RUNS (1) pairs of windows; HEAPTRACK=1 runs the program under heaptrack and keeps its
# recording in the work folder (KEEP=1 is then implied); BENCH_DISPLAY=sway runs both windows
# under a headless sway (Wayland) instead of Xvfb; PAGES="Apps Websites" visits only those
# navigation labels, once each, before Today (PAGES="" measures Today alone).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(realpath "${1:-build}")"
EXE="$BUILD/src/quorvel"
BARE="$BUILD/bench/bare_webview"
XWIN="$BUILD/bench/xwin"
RUNS="${RUNS:-1}"
HEAPTRACK="${HEAPTRACK:-0}"
[ "$HEAPTRACK" = 1 ] && KEEP=1
TODAY_TEXT="${TODAY_TEXT:-On device today|Top apps and sites|Showing }"
BARE_TEXT="Bare page ready"
PROBE_SECONDS=31
SETTLE_SECONDS=4
REST_X=1270 REST_Y=810

for f in "$EXE" "$BARE" "$XWIN"; do
  [ -x "$f" ] || { echo "ui_memory: $f is missing (a GUI build with the benches)"; exit 1; }
done

WORK="$(mktemp -d /tmp/quorvel-memory.XXXXXX)"
GROUP=""
cleanup() {
  stop_window
  remove_run_cgroup
  display_stop
  if [ "${KEEP:-0}" = 1 ]; then echo "ui_memory: the logs stay in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "ui_memory: $*"; exit 1; }
source "$HERE/../tests/support/xvfb.sh"
source "$HERE/tools/probe_lines.sh"
source "$HERE/tools/window_runs.sh"
source "$HERE/tools/window_display.sh"
display_start 1600x1000x24
export XDG_CACHE_HOME="$WORK/cache"
LAUNCH_WAIT_MS=90000 STOP_WAIT_S=30
export QUORVEL_WEBVIEW_CONSOLE=1 QUORVEL_WEBVIEW_PROBE=1 QUORVEL_LOG=warn

wait_visible() { wait_for 180 has_visible "$LOG" "$1" || fail "the page never showed '$1' (see $LOG)"; }
# The process whose executable is EXE in the tree under $PID (heaptrack puts a shell between).
own_pid() {
  local p
  for p in $PID $(pgrep -g "$GROUP"); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$1" ] && { echo "$p"; return; }
  done
}
tree_rss() { window_cpu 0.1 | grep '^total' | sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p'; }
where() {  # where PID: the rollup and the ten largest mappings by Rss
  local p="$1"
  grep -E '^(Rss|Pss_Anon|Pss_File|Anonymous|Private_Dirty|Shared_Clean|Private_Clean):' "/proc/$p/smaps_rollup" | sed 's/^/      /'
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon]" : $6) } /^Rss:/ { r[name] += $2 }
       END { for (n in r) printf "%8d kB  %s\n", r[n], n }' "/proc/$p/smaps" | sort -rn | head -12 | sed 's/^/      /'
  echo "      threads: $(ls "/proc/$p/task" | wc -l)"
}

# The seeded folder, the same as ui_window.sh's: two years of usage, onboarding done.
USER_NAME="Bench"

echo "ui_memory: $(display_name), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
seed_two_years

for run in $(seq "$RUNS"); do
  echo "run $run: bare window"
  fresh_home
  launch bare "$BARE"
  wait_visible "$BARE_TEXT"
  rest_pointer
  wait_probe_end
  tree_rss >>"$WORK/bare.rss"
  echo "    bare: $(tail -n1 "$WORK/bare.rss") kB (3 processes), own process:"
  window_cpu 0.1 | grep '^proc' | sed 's/^/    /'
  where "$PID"
  check_bare "$LOG"
  stop_window

  echo "run $run: program after every page"
  fresh_home "$WORK/seeded"
  if [ "$HEAPTRACK" = 1 ]; then
    launch program heaptrack -o "$WORK/heaptrack.quorvel.$run" "$EXE"
  else
    launch program "$EXE"
  fi
  wait_visible "$TODAY_TEXT"
  rest_pointer
  wait_probe_end
  if [ -n "${PAGES+set}" ]; then
    for label in $PAGES; do
      click_label "$label"
      sleep 1.5
    done
  else
    for label in Apps Schedule Websites Insights Settings last Today; do
      click_label "$label"
      sleep 1.5
    done
    for label in Apps Websites Schedule Insights Settings Today Apps Websites Schedule Insights; do
      click_label "$label"
      sleep 0.8
    done
  fi
  click_label Today
  rest_pointer
  sleep "$SETTLE_SECONDS"
  tree_rss >>"$WORK/prog.rss"
  echo "    program: $(tail -n1 "$WORK/prog.rss") kB (its processes), each:"
  window_cpu 0.1 | grep '^proc' | sed 's/^/    /'
  own="$(own_pid "$EXE")"
  [ -n "$own" ] && where "$own" && grep -E '^VmRSS' "/proc/$own/status" | awk '{ print $2 }' >>"$WORK/own.rss"
  web="$(pgrep -g "$GROUP" -x WebKitWebProces | head -n1 || true)"
  [ -n "$web" ] && echo "    its web process:" && where "$web"
  if [ "$HEAPTRACK" = 1 ] && [ -n "$own" ]; then
    kill -TERM "$own"
    wait_for 120 bash -c "! kill -0 $own" || true
  fi
  stop_window
done

mib() { awk '{ printf "%.0f", $1 / 1024 }'; }
echo
echo "medians over $RUNS runs: bare $(median <"$WORK/bare.rss" | mib) MiB, program $(median <"$WORK/prog.rss" | mib) MiB," \
  "its own process $(median <"$WORK/own.rss" | mib) MiB"
