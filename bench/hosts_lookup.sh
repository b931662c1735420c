#!/usr/bin/env bash
# What one user's blocklist costs every name lookup on the machine: glibc reads
# the whole hosts file on each lookup, so a section at the cap one user may
# write (64 KiB) is measured against the same file without it. The file is
# bind-mounted over /etc/hosts in a private mount namespace (root only); the
# machine's own file is never written. Prints the row of the figures table.
set -euo pipefail
RUNS="${RUNS:-5}"
CAP_BYTES=$((64 * 1024))
[ "$(id -u)" -eq 0 ] || { echo "hosts_lookup: needs root for a private mount of /etc/hosts" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" "$CAP_BYTES" <<'PY'
import sys
work, cap = sys.argv[1], int(sys.argv[2])
bare = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n"
bare += "".join(f"10.0.{i // 250}.{i % 250} host{i}.lan\n" for i in range(40))
section = "# >>> quorvel:blocklist uid=1000 >>>\n# Quorvel-managed blocklist.\n"
end = "# <<< quorvel:blocklist uid=1000 <<<\n"
i = 0
while True:
    line = f"255.255.255.255 site{i}.example-shop.com\n"
    if len(section) + len(line) + len(end) > cap: break
    section += line; i += 1
open(f"{work}/bare", "w").write(bare)
open(f"{work}/capped", "w").write(bare + "\n" + section + end)
PY

cat >"$WORK/lookup.py" <<'PY'
import socket, sys, time
n = 20000
t = time.perf_counter()
for _ in range(n):
    socket.getaddrinfo("localhost", 80, socket.AF_INET, socket.SOCK_STREAM)
print((time.perf_counter() - t) / n * 1e3)
PY

# One lookup's median time in ms, over $RUNS runs, with FILE as /etc/hosts.
median_ms() {
  local file="$1" runs=()
  for _ in $(seq "$RUNS"); do
    runs+=("$(unshare --mount -- bash -c "mount --make-rprivate / && mount --bind '$file' /etc/hosts &&
      findmnt -n /etc/hosts >/dev/null && exec python3 '$WORK/lookup.py'")")
  done
  printf '%s\n' "${runs[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}
bare=$(median_ms "$WORK/bare")
capped=$(median_ms "$WORK/capped")
awk -v b="$bare" -v c="$capped" 'BEGIN {
  printf "\n| figure | ours | baseline | ratio | goal | met |\n|---|---|---|---|---|---|\n"
  printf "| a name lookup with one user'"'"'s section at its cap (64 KiB) in /etc/hosts | %.3f ms | %.3f ms (the file without it) | %.2f× | at most 0.25 ms more | %s |\n",
    c, b, c / b, (c - b <= 0.25) ? "met" : "not met"
}'
