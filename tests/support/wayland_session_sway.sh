# The monitor's Wayland run under sway (see tests/services/monitor_wayland_e2e.sh).
source "$(dirname "${BASH_SOURCE[0]}")/sway.sh"
wl_start() {
  sway_start
  WL_WORK="$SWAY_WORK"
}
wl_stop() { sway_stop; }
as_user() { sway_as_user "$@"; }
SOURCE=sway
