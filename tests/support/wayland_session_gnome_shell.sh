# The monitor's Wayland run under GNOME Shell (see tests/services/monitor_wayland_e2e.sh):
# a headless shell that loads our extension from its first start, as for a
# user who installed and enabled it before logging in.
source "$(dirname "${BASH_SOURCE[0]}")/gnome_shell.sh"
wl_start() {
  gnome_shell_prepare || return 1
  # Both forms, assembled by the build's own step; the shell loads the one for its version.
  if ! cmake -DOUT="$GNOME_SHELL_WORK/extensions" \
    -P "$(dirname "${BASH_SOURCE[0]}")/../../data/gnome-shell/assemble.cmake"; then
    echo "FAIL: our extension could not be assembled"
    return 1
  fi
  gnome_shell_install "$GNOME_SHELL_WORK/extensions" || return 1
  gnome_shell_as_user gsettings set org.gnome.shell enabled-extensions \
    "['focus-reader@quorvel.app', 'focus-reader-legacy@quorvel.app']" || return 1
  gnome_shell_start || return 1
  # Loaded is exported: the extension answers no one but Quorvel's own connection.
  if ! gnome_shell_wait_for 30 eval 'gnome_shell_as_user gdbus introspect --session --dest org.gnome.Shell \
    --object-path /com/quorvel/Foreground | grep -qF com.quorvel.Foreground1'; then
    tail -n 30 "$GNOME_SHELL_WORK/shell.log"
    echo "FAIL: GNOME Shell did not load our extension within 30 s"
    gnome_shell_stop
    return 1
  fi
  WL_WORK="$GNOME_SHELL_WORK"
}
wl_stop() { gnome_shell_stop; }
as_user() { gnome_shell_as_user "$@"; }
SOURCE=gnome_shell
