# shellcheck shell=bash
# The monitor's Wayland run under KWin (see tests/services/monitor_wayland_e2e.sh):
# a virtual KWin session with XWayland on a session bus of its own; the program
# loads the checkout's KWin script.
# shellcheck source-path=SCRIPTDIR source=kwin.sh
source "$(dirname "${BASH_SOURCE[0]}")/kwin.sh"
WL_KWIN_SCRIPT="$(cd -P "$(dirname "${BASH_SOURCE[0]}")/../../data/kwin" && pwd)/quorvel-foreground.js"
# The native terminal: foot 1.13 divides by the output's width in whole inches,
# and KWin's virtual output has no physical size (-1 mm), so foot dies of SIGFPE
# at its first wl_output.geometry. weston-terminal runs a shell of our choosing.
# shellcheck disable=SC2034 # the test reads it, as it does SOURCE
WL_TERMINAL=(weston-terminal --shell=/bin/sh)
wl_start() {
  kwin_start || return
  WL_WORK="$KWIN_WORK"
  # Readable by the user (and KWin) wherever the checkout lives.
  install -m 644 "$WL_KWIN_SCRIPT" "$WL_WORK/quorvel-foreground.js"
}
wl_stop() { kwin_stop; }
as_user() { kwin_as_user env QUORVEL_KWIN_SCRIPT="$KWIN_WORK/quorvel-foreground.js" "$@"; }
# shellcheck disable=SC2034
SOURCE=kwin
