# shellcheck shell=bash
# Sourced by the runs of the real program that write the hosts file as root,
# in a mount namespace of their own:
#
#   private_hosts_file WORK   makes /etc an overlay whose changes stay in this
#                             namespace (upper layer on a tmpfs at WORK/etc) and
#                             binds a copy of the hosts file, WORK/hosts, over
#                             /etc/hosts; both checked with findmnt
#
# A hosts file that is a mount point is rewritten through files beside it,
# which must not reach the machine's /etc. The caller defines fail and unmounts
# /etc/hosts, /etc and WORK/etc in its cleanup.
private_hosts_file() {
  local work="$1"
  cp /etc/hosts "$work/hosts"
  mkdir -p "$work/etc"
  mount -t tmpfs -o mode=0755 tmpfs "$work/etc"
  mkdir -p "$work/etc/upper" "$work/etc/work"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc/upper,workdir=$work/etc/work" /etc
  [ "$(findmnt -n -o FSTYPE /etc)" = overlay ] || fail "/etc is not a private overlay"
  mount --bind "$work/hosts" /etc/hosts
  [ "$(findmnt -n -o TARGET /etc/hosts)" = /etc/hosts ] || fail "/etc/hosts is not a private copy"
}
