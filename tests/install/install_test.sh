#!/usr/bin/env bash
# Installs a configured build into a temporary folder (DESTDIR) and checks that
# the program arrives as a desktop program: the binaries, the polkit action
# naming the installed helper, the menu entry, every icon size and the
# software-centre description, all valid, and manual pages that match the
# program; then packs the .deb, checks it carries the same files under /usr
# (where polkitd reads the action) with the paths the program was built with,
# and lints it as Debian's archive would. The browser extension is installed
# for every user where Firefox and Debian's Chromium look, with host manifests
# that lead only our extension to the installed native host. As root it also
# installs the .deb over overlays of /usr, /var and /etc in a private mount
# namespace, blocks as two users, and checks that removing the package gives
# /etc/hosts back without any blocklist section and leaves none of the
# browsers' files behind. A build for another prefix than /usr must install
# the action where polkitd reads it, say where the browsers' files would have
# to go, and cannot be packed.
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail

BUILD="$(realpath "${1:?usage: install_test.sh BUILD_DIR}")"
WORK="$(mktemp -d /tmp/quorvel-install.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

PREFIX="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
[ -n "$PREFIX" ] || fail "no CMAKE_INSTALL_PREFIX in $BUILD/CMakeCache.txt"
LIBEXEC="$(sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:PATH=//p' "$BUILD/CMakeCache.txt")"
LIBEXEC="${LIBEXEC:-libexec}"
ID=com.quorvel.app

echo "install test: installing under $WORK/root$PREFIX"
DESTDIR="$WORK/root" timeout 120 cmake --install "$BUILD" >"$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }
ROOT="$WORK/root$PREFIX"

# Paths relative to the prefix; the .deb must carry the same ones.
expected=(
  "bin/quorvel"
  "$LIBEXEC/quorvel-hosts-helper"
  "$LIBEXEC/quorvel-native-host"
  "share/applications/$ID.desktop"
  "share/metainfo/$ID.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$ID.svg"
  "share/man/man1/quorvel.1.gz"
  "share/man/man8/quorvel-hosts-helper.8.gz"
  "share/man/man1/quorvel-native-host.1.gz"
  "share/doc/quorvel/copyright"
  "share/doc/quorvel/changelog.Debian.gz"
  # what tells the program the window in front on KDE Plasma and on GNOME
  "share/quorvel/kwin/quorvel-foreground.js"
)
for uuid in focus-reader@quorvel.app focus-reader-legacy@quorvel.app; do
  for f in extension.js metadata.json foreground.js; do
    expected+=("share/gnome-shell/extensions/$uuid/$f")
  done
done
# the companion browser extension, unpacked for the user to load
for browser in chromium firefox; do
  for f in manifest.json src/background.js icons/icon-128.png; do
    expected+=("share/quorvel/browser-extension/$browser/$f")
  done
done
for size in 16 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$ID.png")
done
# the native host's manifests and Firefox's pref, kept for every prefix
expected+=(
  "share/quorvel/browser-setup/firefox/$ID.json"
  "share/quorvel/browser-setup/chromium/$ID.json"
  "share/quorvel/browser-setup/firefox-esr/quorvel.js"
)
for f in "${expected[@]}"; do
  [ -f "$ROOT/$f" ] || fail "$f was not installed"
done
# polkitd reads actions from this one folder, whatever the prefix.
policy="$WORK/root/usr/share/polkit-1/actions/$ID.hosts.policy"
[ -f "$policy" ] || fail "the polkit action is not in /usr/share/polkit-1/actions"
for f in bin/quorvel "$LIBEXEC/quorvel-hosts-helper" "$LIBEXEC/quorvel-native-host"; do
  [ -x "$ROOT/$f" ] || fail "$f is not executable"
done

# Where the browsers read the extension installed for every user, its host
# manifests and Firefox's pref: fixed system paths, each a file or a link.
FIREFOX_SCOPE="usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}"
browser_files=(
  "$FIREFOX_SCOPE/browser-extension@quorvel.app"
  "usr/share/chromium/extensions/quorvel"
  "usr/lib/mozilla/native-messaging-hosts/$ID.json"
  "etc/chromium/native-messaging-hosts/$ID.json"
  "etc/firefox-esr/quorvel.js"
)
# What a file or link at $2 in the tree $1 leads to, within that tree.
resolve_in() {  # resolve_in TREE PATH
  local target
  if [ -L "$1/$2" ]; then
    target="$(readlink "$1/$2")"
    case "$target" in
      /*) echo "$1$target" ;;
      *) echo "$1/$(dirname "$2")/$target" ;;
    esac
  else
    echo "$1/$2"
  fi
}
# The browsers' files in the tree $1 are there and lead into the same tree:
# the unpacked extensions, manifests naming the host at $2 and only our
# extension, and the pref.
check_browser_files() {  # check_browser_files TREE HOST_PATH
  local f
  for f in "${browser_files[@]}"; do
    [ -e "$1/$f" ] || [ -L "$1/$f" ] || fail "/$f is missing"
    [ -e "$(resolve_in "$1" "$f")" ] || fail "/$f leads nowhere in the same tree"
  done
  for f in "$FIREFOX_SCOPE/browser-extension@quorvel.app" usr/share/chromium/extensions/quorvel; do
    [ -f "$(resolve_in "$1" "$f")/manifest.json" ] || fail "/$f does not lead to an unpacked extension"
  done
  grep -qx 'pref("extensions.startupScanScopes", 8);' "$(resolve_in "$1" etc/firefox-esr/quorvel.js)" ||
    fail "/etc/firefox-esr/quorvel.js does not have Firefox scan its system scope"
  /usr/bin/python3 - "$(resolve_in "$1" "usr/lib/mozilla/native-messaging-hosts/$ID.json")" \
    "$(resolve_in "$1" "etc/chromium/native-messaging-hosts/$ID.json")" \
    "$(resolve_in "$1" "$FIREFOX_SCOPE/browser-extension@quorvel.app")/manifest.json" \
    "$(resolve_in "$1" usr/share/chromium/extensions/quorvel)/manifest.json" "$2" <<'PY' ||
import base64, hashlib, json, sys
firefox_host, chromium_host, firefox_ext, chromium_ext, host = sys.argv[1:]
def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except ValueError as e:
        sys.exit(f"{path} is not JSON: {e}")
firefox_id = load(firefox_ext)["browser_specific_settings"]["gecko"]["id"]
key = base64.b64decode(load(chromium_ext)["key"])
chromium_id = "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(key).hexdigest()[:32])
for path, allowed in ((firefox_host, {"allowed_extensions": [firefox_id]}),
                      (chromium_host, {"allowed_origins": [f"chrome-extension://{chromium_id}/"]})):
    m = load(path)
    wanted = {"name": "com.quorvel.app", "path": host, "type": "stdio", **allowed}
    got = {k: v for k, v in m.items() if k != "description"}
    if got != wanted:
        sys.exit(f"{path} says {got}, not {wanted}")
PY
    fail "a host manifest does not lead only our extension to $2"
}
if [ "$PREFIX" = /usr ]; then
  check_browser_files "$WORK/root" "/usr/$LIBEXEC/quorvel-native-host"
else
  # Only the system folders count, and a build for another prefix does not
  # reach them: it says where the files would have to go instead.
  for f in "${browser_files[@]}"; do
    [ ! -e "$WORK/root/$f" ] && [ ! -L "$WORK/root/$f" ] || fail "a build for $PREFIX installed /$f"
  done
  grep -qF "copy $PREFIX/share/quorvel/browser-setup/chromium/$ID.json into /etc/chromium/native-messaging-hosts/" \
    "$WORK/install.log" || fail "installing for $PREFIX does not say where the browsers' files would have to go"
fi

# Each PNG is a real PNG of its own size, not a copy of one rendering.
for size in 16 24 32 48 64 128 256 512; do
  png="$ROOT/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  head -c 8 "$png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n') || fail "$png is not a PNG"
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$PREFIX/$LIBEXEC/quorvel-hosts-helper</annotate>" \
  "$policy" ||
  fail "the polkit action does not name $PREFIX/$LIBEXEC/quorvel-hosts-helper"

desktop="$ROOT/share/applications/$ID.desktop"
grep -qx "Exec=$PREFIX/bin/quorvel %u" "$desktop" || fail "the menu entry does not start $PREFIX/bin/quorvel with its link"
grep -qx "MimeType=x-scheme-handler/quorvel;" "$desktop" || fail "the menu entry does not handle quorvel:// links"
grep -qx "Icon=$ID" "$desktop" || fail "the menu entry does not name the icon $ID"
grep -qx "StartupWMClass=$ID" "$desktop" || fail "the menu entry's StartupWMClass is not $ID"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejected the menu entry"

metainfo="$ROOT/share/metainfo/$ID.metainfo.xml"
grep -q "<release version=\"$("$ROOT/bin/quorvel" --version | awk '{print $2}')\"" "$metainfo" ||
  fail "the metainfo's release is not the program's version"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejected the metainfo"

# Every option a program's usage names is in its manual page, and the
# helper's page names the helper where it was installed.
page_has_options() {  # page_has_options PAGE USAGE
  local text opt options
  text="$(zcat "$1")"
  options="$(grep -o -- '--[a-z-]*' <<<"$2" | sort -u)"
  [ -n "$options" ] || fail "no option in the usage: $2"
  for opt in $options; do
    grep -qF -- "${opt//-/\\-}" <<<"$text" || fail "$(basename "$1") does not describe $opt"
  done
}
page_has_options "$ROOT/share/man/man1/quorvel.1.gz" "$("$ROOT/bin/quorvel" --help)"
rc=0
helper_usage="$("$ROOT/$LIBEXEC/quorvel-hosts-helper" --help 2>&1 </dev/null)" || rc=$?
[ "$rc" -eq 2 ] || fail "quorvel-hosts-helper --help exited $rc, not 2 (bad usage): $helper_usage"
page_has_options "$ROOT/share/man/man8/quorvel-hosts-helper.8.gz" "$helper_usage"
man8="$(zcat "$ROOT/share/man/man8/quorvel-hosts-helper.8.gz")"
grep -qF -- "$PREFIX/$LIBEXEC/quorvel\\-hosts\\-helper" <<<"$man8" ||
  fail "quorvel-hosts-helper(8) does not name $PREFIX/$LIBEXEC/quorvel-hosts-helper"
zcat "$ROOT/share/man/man1/quorvel-native-host.1.gz" | grep -qF -- "$PREFIX/$LIBEXEC/quorvel\\-native\\-host" ||
  fail "quorvel-native-host(1) does not name $PREFIX/$LIBEXEC/quorvel-native-host"

mkdir "$WORK/pkg"
if [ "$PREFIX" != /usr ]; then
  echo "install test: a build for $PREFIX cannot be packed"
  if (cd "$WORK/pkg" && timeout 120 cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1); then
    fail "cpack packed a build for $PREFIX under /usr"
  fi
  grep -q "this build is for $PREFIX" "$WORK/cpack.log" ||
    { cat "$WORK/cpack.log" >&2; fail "cpack did not say why it refused"; }
  echo "install test: passed (the .deb checks need a build for /usr)"
  exit 0
fi

echo "install test: packing the .deb"
(cd "$WORK/pkg" && timeout 120 cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
deb="$(find "$WORK/pkg" -maxdepth 1 -name 'quorvel_*.deb' | head -n1)"
[ -n "$deb" ] || { cat "$WORK/cpack.log" >&2; fail "cpack made no quorvel_*.deb"; }
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$WORK/deb.list"
expected+=("share/polkit-1/actions/$ID.hosts.policy")
for f in "${expected[@]}"; do
  grep -qx "usr/$f" "$WORK/deb.list" || fail "the .deb lacks /usr/$f"
done
for f in "${browser_files[@]}"; do
  grep -qx "$f" "$WORK/deb.list" || fail "the .deb lacks /$f"
done
# What the package installs is what the program and its files name.
mkdir "$WORK/deb"
dpkg-deb -x "$deb" "$WORK/deb"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/$LIBEXEC/quorvel-hosts-helper</annotate>" \
  "$WORK/deb/usr/share/polkit-1/actions/$ID.hosts.policy" ||
  fail "the packaged polkit action does not name /usr/$LIBEXEC/quorvel-hosts-helper"
[ -x "$WORK/deb/usr/$LIBEXEC/quorvel-hosts-helper" ] || fail "the .deb lacks an executable /usr/$LIBEXEC/quorvel-hosts-helper"
grep -qx "Exec=/usr/bin/quorvel %u" "$WORK/deb/usr/share/applications/$ID.desktop" ||
  fail "the packaged menu entry does not start /usr/bin/quorvel"
grep -qaF "/usr/$LIBEXEC/quorvel-hosts-helper" "$WORK/deb/usr/bin/quorvel" ||
  fail "the packaged program does not look for the helper at /usr/$LIBEXEC/quorvel-hosts-helper"
check_browser_files "$WORK/deb" "/usr/$LIBEXEC/quorvel-native-host"
[ -x "$WORK/deb/usr/$LIBEXEC/quorvel-native-host" ] || fail "the .deb lacks an executable /usr/$LIBEXEC/quorvel-native-host"
grep -qaF "/usr/$LIBEXEC/quorvel-native-host" "$WORK/deb/usr/bin/quorvel" ||
  fail "the packaged program does not look for the native host at /usr/$LIBEXEC/quorvel-native-host"
# dpkg keeps a configuration file after a removal and, once one is deleted,
# never puts it back: the files in /etc are links into the package instead.
for f in "${browser_files[@]}"; do
  case "$f" in etc/*) [ -L "$WORK/deb/$f" ] || fail "/$f is a file of its own, not a link into the package" ;; esac
done
mkdir "$WORK/control"
dpkg-deb -e "$deb" "$WORK/control"
[ -x "$WORK/control/prerm" ] || fail "the .deb has no executable prerm"
dpkg-deb -f "$deb" Description | grep -q "Removing the package removes every user's blocked websites" ||
  fail "the package description does not say that removing it unblocks every website"
[ "$(dpkg-deb -f "$deb" Package)" = quorvel ] || fail "the package is not named quorvel"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || fail "the package does not depend on libsqlite3"
version="$(dpkg-deb -f "$deb" Version)"
changelog_version="$(zcat "$ROOT/share/doc/quorvel/changelog.Debian.gz" | sed -n '1s/^quorvel (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is for '$changelog_version', the package is $version (add an entry to data/debian/changelog)"

echo "install test: lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
# Tags that no locally built package can avoid:
ignored_tags=(
  # the first changelog entry of a Debian revision 1 should close the bug
  # that announced the package to Debian; none exists for a package built here
  initial-upload-closes-no-bugs
)
lint_deb="$deb"
lintian --fail-on error,warning --suppress-tags "$(IFS=,; echo "${ignored_tags[*]}")" \
  "$lint_deb" >"$WORK/lintian.log" 2>&1 ||
  { grep -v '^running with root privileges' "$WORK/lintian.log" >&2; fail "lintian found errors or warnings"; }
# The installed programs' hardening: lintian tells of missing flags only as
# information, which the run above lets pass.
hardening_tags=hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie
lintian --tags "$hardening_tags" --display-info --fail-on error,warning,info "$lint_deb" \
  >"$WORK/lintian-hardening.log" 2>&1 ||
  { grep -v '^running with root privileges' "$WORK/lintian-hardening.log" >&2; fail "the programs are built without hardening"; }

# Installed and removed for real, but over overlays in a mount namespace of its
# own: the machine's /usr, /var (dpkg's database) and /etc stay as they are.
if [ "$(id -u)" -eq 0 ]; then
  echo "install test: install, block as two users, remove and purge (private mount namespace)"
  mkdir -p "$WORK/ovl"
  QUORVEL_DEB="$deb" QUORVEL_OVL="$WORK/ovl" QUORVEL_HELPER="/usr/$LIBEXEC/quorvel-hosts-helper" \
    QUORVEL_BROWSER_FILES="$(printf '%s\n' "${browser_files[@]}" "usr/$LIBEXEC/quorvel-native-host")" \
    unshare --mount --propagation private bash -euo pipefail -c '
    fail() { echo "install test: $*" >&2; exit 1; }
    for d in usr var etc; do
      mkdir -p "$QUORVEL_OVL/$d/upper" "$QUORVEL_OVL/$d/work"
      mount -t overlay overlay -o "lowerdir=/$d,upperdir=$QUORVEL_OVL/$d/upper,workdir=$QUORVEL_OVL/$d/work" "/$d"
    done
    base="127.0.0.1 localhost
::1 localhost ip6-localhost
"
    rm -f /etc/hosts
    printf "%s" "$base" >/etc/hosts
    block() {  # block UID DOMAIN: the installed helper, as pkexec would run it for UID
      env -i PATH=/usr/bin:/bin PKEXEC_UID="$1" "$QUORVEL_HELPER" \
        <<<"$(printf "quorvel-blocklist 1\ngiven\n%s\nend" "$2")" >/dev/null ||
        fail "the installed helper did not block $2 for uid $1"
      grep -q "^255.255.255.255 $2\$" /etc/hosts || fail "$2 is not blocked"
    }
    # The section an earlier version wrote for everyone, header and all.
    earlier_shared_section() {
      printf "\n# >>> quorvel:blocklist >>>\n# Quorvel-managed blocklist. Don\047t edit by hand \342\200\224 the app rewrites this section.\n0.0.0.0 old-site.com\n# <<< quorvel:blocklist <<<\n" >>/etc/hosts
    }
    # The folder that only our host manifest needs, where the machine has none.
    ours_alone=
    [ -e /etc/chromium/native-messaging-hosts ] || ours_alone=/etc/chromium/native-messaging-hosts
    for how in --remove --purge; do
      dpkg -i "$QUORVEL_DEB" >"$QUORVEL_OVL/dpkg.log" 2>&1 || { cat "$QUORVEL_OVL/dpkg.log" >&2; fail "dpkg -i failed"; }
      # Installed again after a removal too, every file leading where it should.
      while read -r f; do
        [ -e "/$f" ] || fail "after dpkg -i /$f is missing or leads nowhere"
      done <<<"$QUORVEL_BROWSER_FILES"
      # What an earlier version wrote for everyone, then two users of this one.
      earlier_shared_section
      block 1001 a-site.com
      block 1002 b-site.com
      # An upgrade keeps the blocks.
      dpkg -i "$QUORVEL_DEB" >"$QUORVEL_OVL/dpkg.log" 2>&1 || { cat "$QUORVEL_OVL/dpkg.log" >&2; fail "dpkg -i over itself failed"; }
      grep -q "^255.255.255.255 b-site.com\$" /etc/hosts || fail "reinstalling the package lifted the blocks"
      earlier_shared_section
      dpkg "$how" quorvel >"$QUORVEL_OVL/dpkg.log" 2>&1 || { cat "$QUORVEL_OVL/dpkg.log" >&2; fail "dpkg $how failed"; }
      [ ! -e "$QUORVEL_HELPER" ] || fail "dpkg $how left the helper"
      while read -r f; do
        [ ! -e "/$f" ] && [ ! -L "/$f" ] || fail "dpkg $how left /$f"
      done <<<"$QUORVEL_BROWSER_FILES"
      [ -z "$ours_alone" ] || [ ! -e "$ours_alone" ] || fail "dpkg $how left $ours_alone"
      [ "$(cat /etc/hosts; echo .)" = "$base." ] ||
        { cat /etc/hosts >&2; fail "after dpkg $how /etc/hosts is not as it was before any block"; }
    done
  ' || fail "the installed package does not give /etc/hosts back when it is removed"
fi

# Lintian reads the copyright file's machine-readable form only in a source
# package: build one of the packaging files over empty stand-ins for the
# tracked files, so that every Files pattern is matched against the real tree.
echo "install test: lintian on the copyright file"
SRC="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt")"
tree="$WORK/src/quorvel-${version%-*}"
mkdir -p "$tree/debian/source"
git -C "$SRC" ls-files -z >"$WORK/src/files" || fail "$SRC is not a git checkout"
(cd "$tree" && tr '\0' '\n' <"$WORK/src/files" | sed -n 's|/[^/]*$||p' | sort -u | xargs -r -d '\n' mkdir -p &&
  xargs -0 -r touch <"$WORK/src/files")
cp "$SRC/data/debian/copyright" "$SRC/data/debian/changelog" "$tree/debian/"
printf 'Source: quorvel\nMaintainer: %s\n\nPackage: quorvel\nArchitecture: any\nDescription: %s\n' \
  "$(dpkg-deb -f "$deb" Maintainer)" "$(dpkg-deb -f "$deb" Description | sed -n 1p)" >"$tree/debian/control"
echo 1.0 >"$tree/debian/source/format"
(cd "$WORK/src" && dpkg-source -b "${tree##*/}" >"$WORK/dpkg-source.log" 2>&1) ||
  { cat "$WORK/dpkg-source.log" >&2; fail "dpkg-source could not build the copyright check's source package"; }
lintian -C debian/copyright,debian/copyright/dep5 --fail-on error,warning "$WORK/src/"*.dsc \
  >"$WORK/lintian-copyright.log" 2>&1 ||
  { grep -v '^running with root privileges' "$WORK/lintian-copyright.log" >&2; fail "lintian rejected data/debian/copyright"; }

# The program carries the built interface, and in it npm packages and fonts of others.
echo "install test: the copyright file covers what the embedded interface bundles"
timeout 120 "$SRC/scripts/list-bundled-licenses" ||
  fail "data/debian/copyright does not cover the bundled interface (see above)"
echo "install test: passed"
