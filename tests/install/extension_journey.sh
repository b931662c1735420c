#!/usr/bin/env bash
# The companion extension as a user meets it: the .deb installed for real (over
# overlays of /usr, /etc and /var in a private mount namespace, with a network
# and process namespace of its own), an ordinary user whose hosts-file blocks go
# through pkexec and a polkitd of the test's own, and another user's program
# already on 127.0.0.1:8732 answering as Quorvel would. Quorvel then serves its
# block page on a free port, and Debian's firefox-esr and chromium, started with
# no extension flag at all, on a new profile and on one made before the package
# was installed, must each send a blocked site to Quorvel's page on that port,
# let it load after the page's 5-minute unblock, and have its time counted from
# the extension's heartbeat, while the other program hears nothing.
#
#   tests/install/extension_journey.sh BUILD_DIR
#
# Needs root (exits 77 otherwise, or when a browser is missing). The .deb is
# packed from BUILD_DIR (configured for /usr), or taken from QUORVEL_DEB.
# QUORVEL_JOURNEY_ONLY=firefox|chromium runs one browser; QUORVEL_JOURNEY_KEEP=1
# keeps the work folder; QUORVEL_JOURNEY_STOP_AFTER=profiles|quorvel|host ends
# the run after that stage (the profiles made before the install; Quorvel
# serving on its free port with the hosts file written; the native host's answer).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
say() { echo "extension journey: $*"; }
skip() { say "skipped: $*"; exit 77; }

if [ -z "${QUORVEL_JOURNEY_NS:-}" ]; then
  BUILD="$(realpath "${1:?usage: extension_journey.sh BUILD_DIR}")"
  [ "$(id -u)" -eq 0 ] || skip "installing the package and starting polkitd needs root"
  BROWSERS="${QUORVEL_JOURNEY_ONLY:-firefox chromium}"
  for browser in $BROWSERS; do
    case "$browser" in
      firefox) command -v firefox-esr >/dev/null || skip "no firefox-esr (scripts/setup installs it)" ;;
      chromium) [ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium (scripts/setup installs it)" ;;
      *) say "QUORVEL_JOURNEY_ONLY names no browser of this test: $browser"; exit 2 ;;
    esac
  done
  for tool in unshare ip dpkg dbus-daemon dbus-send pkexec setpriv useradd python3 node openssl sqlite3 \
    xdotool Xvfb /usr/lib/polkit-1/polkitd; do
    command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup)"; exit 1; }
  done
  [ -d "$ROOT/tests/browser/node_modules/playwright-core" ] ||
    { say "no playwright-core (scripts/setup runs npm ci --prefix tests/browser)"; exit 1; }

  WORK="$(mktemp -d /tmp/quorvel-journey.XXXXXX)"
  chmod 755 "$WORK"
  if [ -n "${QUORVEL_JOURNEY_KEEP:-}" ]; then
    say "work folder: $WORK"
  else
    trap 'rm -rf "$WORK"' EXIT
  fi
  DEB="${QUORVEL_DEB:-}"
  if [ -z "$DEB" ]; then
    prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
    [ "$prefix" = /usr ] || { say "$BUILD is configured for $prefix; the package needs /usr"; exit 1; }
    say "packing the .deb from $BUILD"
    mkdir "$WORK/pkg"
    (cd "$WORK/pkg" && timeout 120 cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) ||
      { cat "$WORK/cpack.log"; say "cpack failed"; exit 1; }
    DEB="$(find "$WORK/pkg" -maxdepth 1 -name 'quorvel_*.deb' | head -n1)"
  fi
  [ -f "$DEB" ] || { say "no .deb at '$DEB'"; exit 1; }
  # Everything from here on sees its own mounts, network and processes; when
  # the namespace's first process ends, the kernel ends every other one in it.
  rc=0
  QUORVEL_JOURNEY_NS=1 WORK="$WORK" DEB="$(realpath "$DEB")" BROWSERS="$BROWSERS" \
    unshare --mount --net --pid --fork --kill-child --mount-proc --propagation private \
    "$0" "$@" || rc=$?
  exit "$rc"
fi

# --- inside the namespaces -------------------------------------------------------------
STARTED=$SECONDS
USER_NAME=quorvel-journey
TEST_UID=59231
STANDIN_PORT=8732
XVFB_PID=""
APP_PID=""
PIDS=()

source "$ROOT/tests/support/xvfb.sh"

fail() {
  local f
  for f in "$WORK"/logs/*.log; do
    [ -s "$f" ] || continue
    echo "--- ${f#"$WORK"/} (the end)"
    # The browsers' complaints of no session bus are the normal state here.
    grep -v -e 'ERROR:dbus' -e 'DBus proxy' -e 'dbus-launch' "$f" | tail -n 20
  done
  say "FAILED: $*"
  exit 1
}
# Exited: no process, or one left for `wait` to reap.
gone() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ -z "$state" || "$state" == Z* ]]
}
# The namespace's processes all end with this one; the program first, as a
# user's session would end it.
cleanup() {
  local pid
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # Xvfb's socket and lock are in the machine's /tmp: it removes them itself.
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait_for 10 gone "$XVFB_PID"
  fi
  return 0
}
trap cleanup EXIT
# stop_after STAGE: ends a run asked to go no further (QUORVEL_JOURNEY_STOP_AFTER).
stop_after() {
  [ "${QUORVEL_JOURNEY_STOP_AFTER:-}" = "$1" ] || return 0
  say "stopped after the stage '$1' as asked ($((SECONDS - STARTED)) s)"
  exit 0
}

mkdir -p "$WORK/logs"
LOGS="$WORK/logs"
ip link set lo up

# /usr, /etc and /var (dpkg's database) change only in this namespace; /run is
# its own, for the system bus's socket.
mkdir -p "$WORK/ovl"
for d in usr var etc; do
  mkdir -p "$WORK/ovl/$d/upper" "$WORK/ovl/$d/work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$WORK/ovl/$d/upper,workdir=$WORK/ovl/$d/work" "/$d"
done
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/dbus /run/user
# Firefox's remote control would otherwise write its own preferences into
# every profile it drives, among them one that hides add-ons installed for
# the whole system: a machine-wide default keeps the profiles as a user's.
echo 'pref("remote.prefs.recommended", false);' >/etc/firefox-esr/journey-remote-control.js

# The user, known only to this /etc, with a home and a private runtime folder
# shared by the program and the browsers (the native host looks there).
HOME_DIR="$WORK/home"
RUNTIME_DIR="/run/user/$TEST_UID"
useradd --uid "$TEST_UID" --user-group --home-dir "$HOME_DIR" --create-home --shell /bin/sh "$USER_NAME"
TEST_GID="$(id -g "$USER_NAME")"
install -d -o "$TEST_UID" -g "$TEST_GID" -m 700 "$RUNTIME_DIR"

# The sites: four names, one per browser and profile kind, so one's unblock
# leaves the others blocked. An administrator's line before Quorvel's section
# sends them to this machine, where the test's page server answers.
SITES=()
for browser in $BROWSERS; do
  for kind in new old; do SITES+=("$browser-$kind.journey.example"); done
done
rm -f /etc/hosts
{
  printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n'
  printf '# the journey'"'"'s sites, on this machine\n127.0.0.1 %s\n' "${SITES[*]}"
} >/etc/hosts
chmod 644 /etc/hosts

mkdir -p "$WORK/x"
start_xvfb "$WORK/x" 1280x900x24
# Only the extension may name the site in front: no session bus, so no accessibility bus.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# A command as the user, in the user's session and nothing else of ours; setpriv
# and env exec it, so a command started in the background has its own pid in $!.
AS_USER=(setpriv --reuid "$TEST_UID" --regid "$TEST_GID" --clear-groups env -i PATH=/usr/bin:/bin
  HOME="$HOME_DIR" USER="$USER_NAME" LOGNAME="$USER_NAME" LANG=C.UTF-8 DISPLAY="$DISPLAY"
  XDG_RUNTIME_DIR="$RUNTIME_DIR")
as_user() { "${AS_USER[@]}" "$@"; }

drive() {  # drive ACTION BROWSER KIND [SITE]: the node driver, one browser run
  local config="$WORK/$2-$3-$1.json" profile="$HOME_DIR/profiles/$2-$3"
  python3 - "$config" <<EOF
import json, sys
json.dump({
  "action": "$1", "browser": "$2", "kind": "$3", "site": "${4:-}", "profile": "$profile",
  "uid": $TEST_UID, "gid": $TEST_GID,
  "env": {"PATH": "/usr/bin:/bin", "HOME": "$HOME_DIR", "USER": "$USER_NAME", "LOGNAME": "$USER_NAME",
          "LANG": "C.UTF-8", "DISPLAY": "$DISPLAY", "XDG_RUNTIME_DIR": "$RUNTIME_DIR"},
  "chromiumArgs": [a for a in "${CHROMIUM_ARGS:-}".split() if a],
  "sitePort": int("${SITE_PORT:-0}"), "quorvelPort": int("${PORT:-0}"), "standinPort": $STANDIN_PORT,
  "standinLog": "$LOGS/standin.jsonl", "siteLog": "$LOGS/site.jsonl", "db": "$DB",
  "logDir": "$LOGS", "xvfbHelpers": "$ROOT/tests/support/xvfb.sh",
  "playwrightFrom": "$ROOT/tests/browser/package.json",
}, open(sys.argv[1], "w"), indent=1)
EOF
  timeout 240 node "$HERE/extension_journey/driver.mjs" "$config" | tee -a "$LOGS/driver.out"
  return "${PIPESTATUS[0]}"
}
DB="$HOME_DIR/.local/share/com.quorvel.app/quorvel.sqlite"
sql() { as_user sqlite3 -cmd ".timeout 5000" "$DB" "$@"; }

# Chromium's sandbox needs user namespaces for an ordinary user; where the
# machine forbids them it cannot start with one.
CHROMIUM_ARGS=""
if [[ " $BROWSERS " == *" chromium "* ]] && ! as_user unshare --user --map-root-user true 2>/dev/null; then
  say "this machine gives an ordinary user no user namespace: Chromium runs without its sandbox"
  CHROMIUM_ARGS="--no-sandbox"
fi

# --- profiles made before the package -------------------------------------------------
install -d -o "$TEST_UID" -g "$TEST_GID" "$HOME_DIR/profiles"
for browser in $BROWSERS; do
  install -d -o "$TEST_UID" -g "$TEST_GID" -m 700 "$HOME_DIR/profiles/$browser-old"
  drive make-profile "$browser" old || fail "could not make $browser's profile before the install"
done
stop_after profiles

# --- the package -------------------------------------------------------------------
say "installing $(basename "$DEB")"
dpkg -i "$DEB" >"$LOGS/dpkg.log" 2>&1 || fail "dpkg -i failed"
# --- polkit: the installed action, granted to the user ---------------------------------
cat >/etc/polkit-1/rules.d/50-quorvel-journey.rules <<EOF
polkit.addRule(function (action, subject) {
  if (action.id == "com.quorvel.app.hosts" && subject.user == "$USER_NAME") return polkit.Result.YES;
});
EOF
cp "$ROOT/tests/support/system-bus.conf" "$WORK/bus.conf"
dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile >"$LOGS/dbus.log" 2>&1 &
PIDS+=($!)
wait_for 20 test -S /run/dbus/system_bus_socket || fail "the system bus did not start"
/usr/lib/polkit-1/polkitd --no-debug >"$LOGS/polkitd.log" 2>&1 &
PIDS+=($!)
polkit_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'
}
wait_for 30 polkit_up || fail "polkitd did not start"

# --- the servers: the sites, and the other program on 8732 --------------------------------
SAN="$(printf 'DNS:%s,' "${SITES[@]}")"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=${SITES[0]}" -addext "subjectAltName=${SAN%,}" \
  -keyout "$WORK/site-key.pem" -out "$WORK/site-cert.pem" >/dev/null 2>"$WORK/openssl.err" ||
  { cat "$WORK/openssl.err"; fail "openssl made no certificate"; }
python3 "$HERE/extension_journey/servers.py" site "$WORK/site-port" 443 "$WORK/site-cert.pem" "$WORK/site-key.pem" \
  "$LOGS/site.jsonl" >"$LOGS/site.log" 2>&1 &
PIDS+=($!)
wait_for 20 test -s "$WORK/site-port" || fail "the sites' server did not start"
SITE_PORT="$(head -n1 "$WORK/site-port")"
: >"$LOGS/standin.jsonl"
chmod 666 "$LOGS/standin.jsonl"
setpriv --reuid 65534 --regid 65534 --clear-groups \
  /usr/bin/python3 "$HERE/extension_journey/servers.py" standin "$STANDIN_PORT" "$LOGS/standin.jsonl" >"$LOGS/standin.log" 2>&1 &
PIDS+=($!)
standin_up() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $STANDIN_PORT), 1)"; }
wait_for 20 standin_up || fail "the stand-in did not start on $STANDIN_PORT"
say "the other program (uid 65534) answers as Quorvel on 127.0.0.1:$STANDIN_PORT; the sites are on $SITE_PORT and 443"

# --- Quorvel ---------------------------------------------------------------------------
start_quorvel() {  # start_quorvel LOGNAME
  "${AS_USER[@]}" QUORVEL_LOG=info QUORVEL_LOG_STYLE=never WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    /usr/bin/quorvel >"$LOGS/$1.log" 2>&1 &
  APP_PID=$!
}
stop_quorvel() {
  kill "$APP_PID" 2>/dev/null || true
  wait_for 20 gone "$APP_PID" || kill -9 "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}
has_blocklist_table() { [ "$(sql "SELECT COUNT(*) FROM sqlite_master WHERE name = 'blocked_websites'")" = 1 ]; }

# A first start makes the database; the blocks go in while the program is down.
start_quorvel quorvel-first
wait_for 60 has_blocklist_table || fail "the first start made no database at $DB"
stop_quorvel
for site in "${SITES[@]}"; do
  sql "INSERT INTO blocked_websites (domain, added_at) VALUES ('$site', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))"
done

start_quorvel quorvel
listening() { grep -q "listening on 127.0.0.1:" "$LOGS/quorvel.log"; }
not_served() { grep -q "the block page is not served" "$LOGS/quorvel.log"; }
until_listening() { listening || not_served || gone "$APP_PID"; }
wait_for 60 until_listening || fail "Quorvel's block-page server did not start in 60 s"
listening || fail "Quorvel did not serve its block page on a free port (see its log)"
PORT="$(grep -o "listening on 127.0.0.1:[0-9]*" "$LOGS/quorvel.log" | head -n1 | cut -d: -f2)"
case "$PORT" in
  80 | "$STANDIN_PORT") fail "Quorvel says it listens on $PORT, which it cannot have" ;;
esac
grep -v "listening on" "$LOGS/quorvel.log" | grep -q "8732" ||
  fail "Quorvel's log does not say that 80 and 8732 are taken"
say "Quorvel (uid $TEST_UID) serves its block page on the free port $PORT"

# The blocks reach the hosts file through pkexec, after the administrator's line.
hosts_blocked() {
  local site
  for site in "${SITES[@]}"; do grep -q "^255\.255\.255\.255 $site\$" /etc/hosts || return 1; done
}
wait_for 60 hosts_blocked || { cat /etc/hosts; fail "the hosts file does not block the sites (pkexec, polkitd)"; }
[ "$(grep -n "quorvel:blocklist uid=$TEST_UID" /etc/hosts | head -n1 | cut -d: -f1)" -gt \
  "$(grep -n "^127.0.0.1 ${SITES[0]}" /etc/hosts | cut -d: -f1)" ] || fail "Quorvel's section is not after the administrator's line"
say "the hosts file blocks the sites through pkexec, after the administrator's line"
stop_after quorvel

# What the browsers will be told, asked the way they ask.
LINK="$RUNTIME_DIR/com.quorvel.app.link"
wait_for 30 test -S "$LINK" || fail "Quorvel does not answer on $LINK"
answer="$(as_user /usr/bin/python3 "$HERE/extension_journey/ask_host.py" /usr/libexec/quorvel-native-host \
  /usr/lib/mozilla/native-messaging-hosts/com.quorvel.app.json browser-extension@quorvel.app)" ||
  fail "the installed native host did not answer: $answer"
[ "$answer" = "{\"key\": \"<64 lowercase hex>\", \"port\": $PORT}" ] || fail "the native host answered $answer"
say "the installed native host names port $PORT and a key"

stop_after host

# --- the browsers -----------------------------------------------------------------------
# What the browsers take the extension and its host from.
missing=()
for f in /usr/libexec/quorvel-native-host \
  "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/browser-extension@quorvel.app/manifest.json" \
  /usr/share/chromium/extensions/quorvel/manifest.json \
  /usr/lib/mozilla/native-messaging-hosts/com.quorvel.app.json \
  /etc/chromium/native-messaging-hosts/com.quorvel.app.json \
  /etc/firefox-esr/quorvel.js; do
  [ -e "$f" ] || missing+=("$f")
done
((${#missing[@]} == 0)) || fail "the package does not install: ${missing[*]}"

for browser in $BROWSERS; do
  install -d -o "$TEST_UID" -g "$TEST_GID" -m 700 "$HOME_DIR/profiles/$browser-new"
  for kind in new old; do
    drive journey "$browser" "$kind" "$browser-$kind.journey.example" || fail "$browser on a $kind profile"
  done
done

# --- what the other program heard ---------------------------------------------------------
heard="$(python3 -c '
import collections, json, sys
seen = collections.Counter()
for line in open(sys.argv[1]):
    r = json.loads(line)
    what = r["method"] + " " + r["path"].split("?")[0]
    seen[what + (" with the key" if r["key"] else "")] += 1
print(", ".join(f"{n}x {what}" for what, n in sorted(seen.items())) or "nothing")' "$LOGS/standin.jsonl")"
say "the other program on $STANDIN_PORT heard: $heard"
say "site time: $(sql "SELECT group_concat(domain || ' ' || seconds || ' s', ', ') FROM site_time")"
say "seconds from the browser's start to the first redirect:"
sed -n 's/^extension journey: RESULT /  /p' "$LOGS/driver.out"
say "passed in $((SECONDS - STARTED)) s"
