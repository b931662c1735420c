#!/usr/bin/env bash
# The address-bar look against a real Chromium: a private Xvfb, session bus and
# accessibility bus, the browser started with accessibility on and its window
# made the active one, showing a local page of 5,000 links, then one of 50.
# For each page address_bar_bench measures Chromium's CPU per look (windows of
# looks against windows without, interleaved), the look's own time and the
# monitor's poll in the same run; this script prints the rows.
#   bench/address_bar_bench.sh BUILD/bench/address_bar_bench
# Knobs: RUNS (rounds per page, default 5), LOOKS (looks per window, default
# 10), PERIOD_MS (between looks, default 1000; the reader's own period is 3000),
# PAGES (link counts, default "5000 50").
set -euo pipefail
BENCH="$(realpath "$1")"
PAGES="${PAGES:-5000 50}"
WORK="$(mktemp -d /tmp/quorvel-address-bar-bench.XXXXXX)"
XVFB_PID=""
BUS_PID=""
A11Y_PID=""
HTTP_PID=""
BROWSER_PID=""

stop_browser() {
  [ -n "$BROWSER_PID" ] || return 0
  kill "$BROWSER_PID" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$BROWSER_PID" 2>/dev/null || break; sleep 0.2; done
  kill -KILL "$BROWSER_PID" 2>/dev/null || true
  wait "$BROWSER_PID" 2>/dev/null || true
  BROWSER_PID=""
}
cleanup() {
  stop_browser
  for pid in "$HTTP_PID" "$A11Y_PID" "$BUS_PID" "$XVFB_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "address_bar_bench: FAILED: $*" >&2
  for f in "$WORK"/*.log; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

command -v chromium >/dev/null || fail "no chromium"
LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$LAUNCHER" ] || fail "no at-spi2-core ($LAUNCHER)"

source "$(dirname "$0")/../tests/support/xvfb.sh"
start_xvfb "$WORK" 1280x900x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
  >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || fail "no session bus"
GSETTINGS_BACKEND=memory "$LAUNCHER" --launch-immediately >"$WORK/a11y.log" 2>&1 &
A11Y_PID=$!
a11y() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "$@"; }
wait_for 10 a11y org.a11y.Bus.GetAddress || fail "no accessibility bus"
# On before the browser starts, as the reader turns it on when reading starts.
a11y org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
  variant:boolean:true >/dev/null || fail "could not turn accessibility on"

mkdir -p "$WORK/site"
for n in $PAGES; do
  python3 - "$n" >"$WORK/site/links-$n.html" <<'EOF'
import sys
n = int(sys.argv[1])
print(f"<!doctype html><title>Quorvel bench {n} links</title><h1>{n} links</h1>")
print("".join(f'<p><a href="/page/{i}">Link number {i}</a></p>' for i in range(n)))
EOF
done
serve_folder "$WORK/site" "$WORK/port" "$WORK/http.log"
HTTP_PID=$SERVE_PID
wait_for 10 test -s "$WORK/port" || fail "no page server"
PORT="$(head -n1 "$WORK/port")"


SANDBOX=()
[ "$(id -u)" = 0 ] && SANDBOX=(--no-sandbox)
echo "address_bar_bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $PAGES; do
  URL="http://127.0.0.1:$PORT/links-$n.html"
  rm -rf "$WORK/profile"
  # /usr/bin/chromium execs the browser itself, so this is the browser's process.
  chromium "${SANDBOX[@]}" --force-renderer-accessibility --user-data-dir="$WORK/profile" \
    --no-first-run --disable-gpu --disable-background-networking --disable-component-update \
    --disable-sync --window-size=1200,850 "$URL" >"$WORK/chromium-$n.log" 2>&1 &
  BROWSER_PID=$!
  window_of_browser() {
    xdotool search --all --pid "$BROWSER_PID" --name "Quorvel bench $n links" 2>/dev/null | head -n1
  }
  has_window() { [ -n "$(window_of_browser)" ]; }
  wait_for 60 has_window || fail "the browser showed no window"
  set_active_window "$(window_of_browser)" || fail "could not make the browser's window active"
  # Let the page and the browser's start-up work settle before measuring.
  sleep "${SETTLE_S:-20}"
  QUORVEL_BENCH_BROWSER_PID="$BROWSER_PID" QUORVEL_BENCH_URL="$URL" QUORVEL_BENCH_LINKS="$n" \
    "$BENCH" | tee "$WORK/result-$n.txt" || fail "the bench failed on the $n-link page"
  stop_browser
done

echo
echo "| figure | ours | baseline | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
python3 - $PAGES <<EOF
import re, sys
pages = sys.argv[1:]
results = {}
for n in pages:
    line = [l for l in open(f"$WORK/result-{n}.txt") if l.startswith("RESULT ")][-1]
    results[n] = {k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", line)}
# A figure below zero is the browser's own noise: counted as nothing.
def ratio(a, b):
    return f"{max(a, 0.0) / b:.2f}×" if b > 0 else "n/a"
sizes = sorted(results, key=int)
largest, smallest = sizes[-1], sizes[0]
for n in sorted(results, key=int, reverse=True):
    r = results[n]
    per = max(r["browser_ms"], 0.0)
    independent = per <= max(results[smallest]["browser_ms"], 0.0) + 2.0
    met = "met" if per <= 10.0 and independent else "not met"
    print(f"| address-bar look, Chromium CPU per look, {int(n):,}-link page "
          f"({int(r['period_ms'])} ms period) | {r['browser_ms']:.2f} ms | monitor poll "
          f"{r['poll_ms']:.3f} ms CPU (same run) | {ratio(r['browser_ms'], r['poll_ms'])} | "
          f"≤ 10 ms, independent of the page's size | {met} |")
for n in sorted(results, key=int, reverse=True):
    r = results[n]
    print(f"| address-bar look in our process, {int(n):,}-link page | {r['look_ms']:.2f} ms wall, "
          f"{r['look_cpu_ms']:.2f} ms CPU | monitor poll {r['poll_ms']:.3f} ms CPU (same run) | "
          f"{ratio(r['look_cpu_ms'], r['poll_ms'])} | none (reported) | n/a |")
if len(sizes) > 1:
    a, b = results[largest]["browser_ms"], results[smallest]["browser_ms"]
    print(f"| Chromium CPU per look, {int(largest):,} vs {int(smallest):,} links | {a:.2f} ms | "
          f"{b:.2f} ms ({int(smallest):,}-link page, same run) | {ratio(a, b)} | "
          f"independent of the page's size (within 2 ms) | "
          f"{'met' if a <= max(b, 0.0) + 2.0 else 'not met'} |")
EOF
