#!/usr/bin/env bash
# Website blocking as an ordinary user, end to end: a system bus and polkitd of
# this test's own and a scratch copy of /etc (in a private mount namespace, so
# the machine's are left alone), the program's polkit action with a rule
# granting it to "nobody" and to a second ordinary user added to the scratch
# /etc, and the test bridge run as each. Blocking, a timed block and an unblock
# must change /etc/hosts through pkexec and the helper, byte for byte, in the
# user's own section (replacing the shared one an earlier version wrote); both
# users' blocks stand side by side, and one user's factory reset removes only
# that user's section. A user without the grant gets the permission error and
# an unchanged file. Two users then write at once through pkexec, again and
# again, on a small and on a large file: every write must land. A lock of a
# few seconds then holds against the user's own removal and a shorter list,
# in the helper's words, until root's --remove-all or the lock's end. Then "nobody"
# tries to steer the helper onto another root-owned file through a folder and
# links of its own, swapped while the helper runs, a thousand times: no file
# but the hosts file may ever change.
#
#   tests/platform/hosts_helper_polkit.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  echo "hosts helper (polkit): skipped, starting a system bus and polkitd needs root"
  exit 0
fi
# Everything below runs in a mount namespace of its own.
if [ -z "${QUORVEL_POLKIT_NS:-}" ]; then
  exec env QUORVEL_POLKIT_NS=1 unshare --mount --propagation private "$0" "$@"
fi

for tool in dbus-daemon dbus-send pkexec setpriv useradd findmnt python3 /usr/lib/polkit-1/polkitd; do
  command -v "$tool" >/dev/null || { echo "hosts helper (polkit): $tool is missing (scripts/setup)"; exit 1; }
done

T="$(mktemp -d /tmp/quorvel-polkit-XXXXXX)"
chmod 755 "$T"
PIDS=()
cleanup() {
  exec 7>&- 8>&- 9>&- 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The scratch /etc holds a mount point; the namespace's mounts go first.
  umount /etc/polkit-1/rules.d /etc /run/dbus /var/lib /run 2>/dev/null || true
  umount "$T/overlays" 2>/dev/null || true
  rm -rf "$T" || true
}
trap cleanup EXIT

# Binaries where any user may run them; the helper beside the bridge is the
# one the bridge asks pkexec to start, and the one the action names.
mkdir -p "$T/bin"
install -m 755 "$BUILD/src/quorvel_test_bridge" "$BUILD/src/quorvel-hosts-helper" "$T/bin/"

# The system bus, polkit's actions and rules: ours, over the machine's.
mkdir -p "$T/run-dbus" "$T/actions" "$T/rules"
sed "s|@QUORVEL_HOSTS_HELPER_PATH@|$T/bin/quorvel-hosts-helper|" \
  src/platform/linux/hosts_helper/com.quorvel.app.hosts.policy.in \
  > "$T/actions/com.quorvel.app.hosts.policy"
cat > "$T/rules/50-quorvel-test.rules" <<'EOF'
polkit.addRule(function (action, subject) {
  if (action.id == "com.quorvel.app.hosts" &&
      (subject.user == "nobody" || subject.user == "quorvel-second")) {
    return polkit.Result.YES;
  }
});
EOF
cp tests/support/system-bus.conf "$T/bus.conf"
# The helper takes its lock in /run and keeps its lock records in /var/lib:
# overlays over both, whose changes land in a scratch tmpfs.
mkdir -p "$T/overlays"
mount -t tmpfs -o mode=0755 tmpfs "$T/overlays"
for over in /run /var/lib; do
  layer="$T/overlays/$(basename "$over")"
  mkdir -p "$layer/up" "$layer/work"
  mount -t overlay overlay -o "lowerdir=$over,upperdir=$layer/up,workdir=$layer/work" "$over"
  [ "$(findmnt -n -o FSTYPE --mountpoint "$over")" = overlay ] ||
    { echo "hosts helper (polkit): $over is not the scratch overlay"; exit 1; }
done
mkdir -p /run/dbus
mount --bind "$T/run-dbus" /run/dbus
mount --bind "$T/actions" /usr/share/polkit-1/actions
# The helper writes /etc/hosts and nothing else: a copy of /etc stands in.
cp -a /etc "$T/etc"
mount --bind "$T/etc" /etc
case "$(findmnt -n -o SOURCE --mountpoint /etc)" in
  *"[$T/etc]") ;;
  *) echo "hosts helper (polkit): /etc is not the scratch copy"; exit 1 ;;
esac
mkdir -p /etc/polkit-1/rules.d
mount --bind "$T/rules" /etc/polkit-1/rules.d
# A second ordinary user, known only inside the scratch /etc.
SECOND_UID=59123
useradd --uid "$SECOND_UID" --user-group --no-create-home --shell /usr/sbin/nologin quorvel-second

dbus-daemon --config-file="$T/bus.conf" --nofork --nopidfile >"$T/dbus.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
/usr/lib/polkit-1/polkitd --no-debug >"$T/polkitd.log" 2>&1 &
PIDS+=($!)
polkit_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null \
    | grep -q 'boolean true'
}
for _ in $(seq 300); do polkit_up && break; sleep 0.1; done
polkit_up || { echo "hosts helper (polkit): polkitd did not start"; cat "$T/polkitd.log"; exit 1; }

# What an earlier version left: one section for every user.
rm -f /etc/hosts
printf '127.0.0.1 localhost\n\n# >>> quorvel:blocklist >>>\n# Quorvel-managed blocklist. Don\047t edit by hand \342\200\224 the app rewrites this section.\n0.0.0.0 old.example\n# <<< quorvel:blocklist <<<\n' > /etc/hosts
chmod 644 /etc/hosts

# start_bridge NAME UID: the bridge as that user, on a database of its own;
# its standard input is held open on fd 7 or 8.
start_bridge() {
  local name="$1" uid="$2" fd="$3"
  local home="$T/$name"
  mkdir -p "$home"
  chown "$uid:$uid" "$home"
  mkfifo "$home/stdin"
  setpriv --reuid "$uid" --regid "$uid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
    QUORVEL_LOG=info "$T/bin/quorvel_test_bridge" --db "$home/quorvel.sqlite" \
    --client-script "$home/client.js" <"$home/stdin" >"$home/out" 2>"$home/err" &
  PIDS+=($!)
  eval "exec $fd>\"$home/stdin\""
  for _ in $(seq 300); do grep -q '^QUORVEL_TEST_BRIDGE ' "$home/out" 2>/dev/null && return; sleep 0.1; done
  echo "hosts helper (polkit): the bridge as uid $uid did not start"
  cat "$home/err"
  exit 1
}
start_bridge nobody 65534 7
start_bridge daemon 1 8
start_bridge second "$SECOND_UID" 9

python3 - "$T" /etc/hosts "$SECOND_UID" <<'EOF'
import json, os, re, stat, sys, time, urllib.request

T, HOSTS, SECOND = sys.argv[1], sys.argv[2], int(sys.argv[3])
BASE = "127.0.0.1 localhost\n"
NOBODY = 65534

def own(uid, *domains):
    return (f"# >>> quorvel:blocklist uid={uid} >>>\n"
            "# Quorvel-managed blocklist. Don't edit by hand \u2014 the app rewrites this section.\n"
            + "".join(f"255.255.255.255 {d}\n" for d in domains) + f"# <<< quorvel:blocklist uid={uid} <<<\n")

def section(*domains):
    return BASE + "\n" + own(NOBODY, *domains)

def bridge(name):
    home = os.path.join(T, name)
    url = open(os.path.join(home, "out")).read().split()[1]
    token = re.search(r'const token = "([^"]+)";', open(os.path.join(home, "client.js")).read())[1]
    def invoke(cmd, **args):
        request = urllib.request.Request(url + "/invoke", json.dumps({"cmd": cmd, "args": args}).encode(),
                                         {"Content-Type": "application/json", "X-Quorvel-Token": token})
        return json.load(urllib.request.urlopen(request, timeout=90))
    return invoke

def hosts():
    with open(HOSTS, encoding="utf-8") as f:
        return f.read()

def check(what, actual, expected):
    if actual != expected:
        sys.exit(f"hosts helper (polkit): {what}\n  expected {expected!r}\n  actual   {actual!r}")
    print(f"  ok: {what}")

nobody = bridge("nobody")
check("the bridge runs as nobody", open(os.path.join(T, "nobody", "out")).read().startswith("QUORVEL"), True)
check("add a.example", nobody("add_blocked_website", domain="a.example"), {"ok": True, "value": None})
check("apply answers null", nobody("apply_website_blocklist", domains=["a.example"]), {"ok": True, "value": None})
check("blocked through the helper, in nobody's section instead of the shared one", hosts(), section("a.example"))
check("timed block answers null",
      nobody("block_blocked_site_temporarily", site="b.example", durationMinutes=1, locked=False), {"ok": True, "value": None})
check("a timed block through the helper", hosts(), section("a.example", "b.example"))
check("unblock answers null",
      nobody("unblock_blocked_site_temporarily", site="a.example", durationMinutes=1), {"ok": True, "value": None})
check("an unblock through the helper", hosts(), section("b.example"))

# Both timers end after a minute, each writing through the helper from its own thread.
deadline = time.time() + 120
while time.time() < deadline and hosts() != section("a.example"):
    time.sleep(0.5)
check("the timed block ended and the unblock with it", hosts(), section("a.example"))
info = os.stat(HOSTS)
check("owner and mode kept", (info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o644))
# The first timer's write can already give that content while the second's,
# the same bytes, is still on its way through the helper: wait for it to land.
def leftovers():
    return [n for n in os.listdir(os.path.dirname(HOSTS)) if n.startswith("hosts.quorvel-")]
deadline = time.time() + 20
while time.time() < deadline and leftovers():
    time.sleep(0.2)
check("no temporary file left", leftovers(), [])
check("the content stayed", hosts(), section("a.example"))

daemon = bridge("daemon")
before = hosts()
check("a user without the grant gets the permission error",
      daemon("apply_website_blocklist", domains=["c.example"]),
      {"ok": False, "value": f"permission denied: writing to {HOSTS} requires elevated permissions. "
                             "Applying the blocklist needs the administrator's approval: accept the system's "
                             "authentication prompt (polkit) when it appears, or install pkexec if none appears."})
check("and the file is unchanged", hosts(), before)

# Two users, one machine-wide file: each writes only its own section.
second = bridge("second")
check("the second user blocks", second("apply_website_blocklist", domains=["z.example"]), {"ok": True, "value": None})
check("both users' blocks stand", hosts(), section("a.example") + "\n" + own(SECOND, "z.example"))
check("nobody blocks again", nobody("apply_website_blocklist", domains=["a.example", "y.example"]),
      {"ok": True, "value": None})
check("and keeps the second user's block, each section where it stood", hosts(),
      section("a.example", "y.example") + "\n" + own(SECOND, "z.example"))
check("the second user's reset answers null", second("factory_reset"), {"ok": True, "value": None})
check("the reset removed only the second user's section", hosts(), section("a.example", "y.example"))
check("nobody's reset answers null", nobody("factory_reset"), {"ok": True, "value": None})
check("and the file is as it was before any block", hosts(), BASE)
EOF
# Two users at once, straight through pkexec: each run writes its own section
# while the other user's runs, on a small file and then on a 4 MiB one. Every
# write must land, and every answer must be true.
python3 - "$T" "$SECOND_UID" "${TOGETHER_RUNS:-150}" <<'EOF'
import concurrent.futures, os, subprocess, sys

T, SECOND, RUNS = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
HELPER = os.path.join(T, "bin", "quorvel-hosts-helper")
NOBODY = 65534

def own(uid, *domains):
    return (f"# >>> quorvel:blocklist uid={uid} >>>\n"
            "# Quorvel-managed blocklist. Don't edit by hand \u2014 the app rewrites this section.\n"
            + "".join(f"255.255.255.255 {d}\n" for d in domains) + f"# <<< quorvel:blocklist uid={uid} <<<\n")

def helper(uid, request):
    r = subprocess.run(["setpriv", "--reuid", str(uid), "--regid", str(uid), "--clear-groups",
                        "env", "-i", "PATH=/usr/bin:/bin", "pkexec", "--disable-internal-agent", HELPER],
                       input=request.encode(), capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode(errors="replace")

def hosts():
    with open("/etc/hosts", encoding="utf-8") as f:
        return f.read()

base = hosts()
line = "# the administrator's own lines\n"
for label, padding in (("a small file", ""), ("a 4 MiB file", line * ((4 << 20) // len(line)))):
    with open("/etc/hosts", "w", encoding="utf-8") as f:
        f.write(base + padding)
    lost = refused = 0
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for i in range(RUNS):
            lists = {NOBODY: [f"n{i}.example"], SECOND: [f"s{i}.example", "both.example"]}
            requests = {uid: "quorvel-blocklist 1\ngiven\n" + "".join(d + "\n" for d in names) + "end\n"
                        for uid, names in lists.items()}
            answers = dict(zip(lists, pool.map(lambda uid: helper(uid, requests[uid]), lists)))
            text = hosts()
            for uid, names in lists.items():
                refused += answers[uid] != (0, "ok\n")
                lost += own(uid, *names) not in text
    print(f"  {RUNS} runs of two users at once through pkexec, {label}: "
          f"{2 * RUNS - refused} of {2 * RUNS} answered ok, {lost} writes lost")
    if lost or refused:
        sys.exit("hosts helper (polkit): two users' writes at once must all land and answer ok")
    if not hosts().startswith(base + padding):
        sys.exit("hosts helper (polkit): the text outside the users' sections changed")
with open("/etc/hosts", "w", encoding="utf-8") as f:
    f.write(base)
print("  ok: every write of two users at once landed")
EOF
# A lock, as nobody's program hands it to the helper: the user's own removal
# and a shorter list are refused in the helper's words and change nothing;
# root's --remove-all takes the section and the record; and once a lock of a
# few seconds ended, the user's own writes work again. The helper words the
# end in local time, from the same /etc/localtime as this side.
env -u TZ python3 - "$T" <<'EOF'
import os, stat, subprocess, sys, time

T = sys.argv[1]
HELPER = os.path.join(T, "bin", "quorvel-hosts-helper")
NOBODY = 65534
RECORD = f"/var/lib/quorvel/locks/{NOBODY}"
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]

def helper(request):
    r = subprocess.run(["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
                        "env", "-i", "PATH=/usr/bin:/bin", "pkexec", "--disable-internal-agent", HELPER],
                       input=request.encode(), capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode(errors="replace")

def request(domains, locks=()):
    lines = ["quorvel-blocklist 1", "given"] + domains + [f"lock {f} {u} {s}" for s, f, u in locks]
    return "\n".join(lines + ["end"]) + "\n"

REMOVE = "quorvel-blocklist 1\nremove\nend\n"

def hosts():
    with open("/etc/hosts", encoding="utf-8") as f:
        return f.read()

def end_text(until_ms):
    until, now = time.localtime(until_ms // 1000), time.localtime()
    if until[:3] == now[:3]:
        return time.strftime("%H:%M", until)
    return DAYS[until.tm_wday] + time.strftime(" %H:%M", until)

def check(what, actual, expected):
    if actual != expected:
        sys.exit(f"hosts helper (polkit): {what}\n  expected {expected!r}\n  actual   {actual!r}")
    print(f"  ok: {what}")

base = hosts()
now = int(time.time() * 1000)
until = now + 60_000
check("nobody takes a lock through pkexec",
      helper(request(["lock.example", "free.example"], [("lock.example", now - 1000, until)])),
      (0, "ok\n"))
locked = hosts()
info = os.stat(RECORD)
check("the record is root's, readable by all", (info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o644))
check("and holds the lock", open(RECORD).read(),
      f"quorvel-locks 1\nlock {now - 1000} {until} lock.example\nend\n")
refusal = f"error PermissionDenied lock.example is locked until {end_text(until)}\n"
check("the user's own removal is refused in the helper's words", helper(REMOVE), (1, refusal))
check("so is a shorter list", helper(request(["free.example"])), (1, refusal))
check("and the file is as the lock left it", hosts(), locked)
r = subprocess.run([HELPER, "--remove-all"], capture_output=True, timeout=60)
check("root's --remove-all answers ok", (r.returncode, r.stdout.decode()), (0, "ok\n"))
check("and takes every section", hosts(), base)
check("and every lock record", os.path.exists("/var/lib/quorvel"), False)

now = int(time.time() * 1000)
until = now + 3000
check("a lock of three seconds", helper(request(["lock.example"], [("lock.example", now, until)])),
      (0, "ok\n"))
check("holds at first", helper(REMOVE)[0], 1)
while time.time() * 1000 < until + 100:
    time.sleep(0.1)
check("after its end the user's own removal works again", helper(REMOVE), (0, "ok\n"))
check("the file is as it was", hosts(), base)
check("and the ended lock's record is gone", os.path.exists(RECORD), False)
EOF
# The attack: nobody's own tree whose hosts link is swapped between a file of
# nobody's and root-owned files while pkexec runs the helper on it. Each file
# is fingerprinted before and after; only a refusal may come back.
ATTACK="$T/attack/System32/drivers/etc"
mkdir -p "$ATTACK" "$T/victims"
chown -R 65534:65534 "$T/attack"
chmod 755 "$T/victims"
printf 'root:secret:1::::::\n' > "$T/victims/shadow"
chmod 640 "$T/victims/shadow"
cp /bin/true "$T/victims/program"
chmod 4755 "$T/victims/program"
printf '# nobody\n' > "$T/attack/decoy"
chown 65534:65534 "$T/attack/decoy"
python3 - "$T" "$ATTACK" "${RACE_RUNS:-1000}" <<'EOF'
import concurrent.futures, hashlib, os, subprocess, sys

T, ATTACK, RUNS = sys.argv[1], sys.argv[2], int(sys.argv[3])
NOBODY = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups",
          "env", "-i", "PATH=/usr/bin:/bin"]
HELPER = os.path.join(T, "bin", "quorvel-hosts-helper")
REQUEST = b"quorvel-blocklist 1\ngiven\nevil.example\nend\n"
watched = [os.path.join(T, "victims", n) for n in ("shadow", "program")]
watched += ["/etc/hosts", os.path.join(T, "attack", "decoy")]

def fingerprint():
    out = {}
    for path in watched:
        st = os.stat(path)
        with open(path, "rb") as f:
            out[path] = (hashlib.sha256(f.read()).hexdigest(), st.st_ino, st.st_mode, st.st_mtime_ns)
    for folder in (os.path.join(T, "victims"), "/etc"):
        out[folder] = sorted(os.listdir(folder))
    return out

before = fingerprint()
# The swapper: nobody flips the link between its decoy and root's files.
link = os.path.join(ATTACK, "hosts")
targets = " ".join(watched[:2] + [os.path.join(T, "attack", "decoy")])
swapper = subprocess.Popen(NOBODY + ["sh", "-c",
    f'while :; do for t in {targets}; do ln -sfn "$t" {link}.new && mv -T {link}.new {link}; done; done'])

def attack(i):
    r = subprocess.run(NOBODY + ["pkexec", "--disable-internal-agent", HELPER,
                                 "--system-root", os.path.join(T, "attack")],
                       input=REQUEST, capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode(errors="replace")

outcomes = {}
try:
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for code, said in pool.map(attack, range(RUNS)):
            outcomes[(code, said)] = outcomes.get((code, said), 0) + 1
finally:
    swapper.kill()
    swapper.wait()

after = fingerprint()
changed = [path for path in before if before[path] != after[path]]
print(f"  {RUNS} runs through pkexec as nobody, the link swapped meanwhile: {outcomes}")
if changed:
    sys.exit(f"hosts helper (polkit): the helper changed {changed}")
expected = (3, "error PermissionDenied only root may name another hosts file than /etc/hosts\n")
if list(outcomes) != [expected]:
    sys.exit(f"hosts helper (polkit): expected only {expected!r}")
print("  ok: no file changed, every run refused")
EOF
echo "hosts helper (polkit): passed"
