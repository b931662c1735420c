#!/usr/bin/env bash
# Installs a configured build into a temporary folder (DESTDIR) and checks that
# the program arrives as a desktop program: the binaries, the polkit action
# naming the installed helper, the menu entry, every icon size and the
# software-centre description, all valid, and manual pages that match the
# program; then packs the .deb, checks it carries the same files and lints it
# as Debian's archive would.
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
  "share/polkit-1/actions/$ID.hosts.policy"
  "share/applications/$ID.desktop"
  "share/metainfo/$ID.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$ID.svg"
  "share/man/man1/quorvel.1.gz"
  "share/man/man8/quorvel-hosts-helper.8.gz"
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
for f in "${expected[@]}"; do
  [ -f "$ROOT/$f" ] || fail "$f was not installed"
done
for f in bin/quorvel "$LIBEXEC/quorvel-hosts-helper"; do
  [ -x "$ROOT/$f" ] || fail "$f is not executable"
done

# Each PNG is a real PNG of its own size, not a copy of one rendering.
for size in 16 24 32 48 64 128 256 512; do
  png="$ROOT/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  head -c 8 "$png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n') || fail "$png is not a PNG"
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$PREFIX/$LIBEXEC/quorvel-hosts-helper</annotate>" \
  "$ROOT/share/polkit-1/actions/$ID.hosts.policy" ||
  fail "the polkit action does not name $PREFIX/$LIBEXEC/quorvel-hosts-helper"

desktop="$ROOT/share/applications/$ID.desktop"
grep -qx "Exec=$PREFIX/bin/quorvel" "$desktop" || fail "the menu entry does not start $PREFIX/bin/quorvel"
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

echo "install test: packing the .deb"
mkdir "$WORK/pkg"
(cd "$WORK/pkg" && timeout 120 cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
deb="$(find "$WORK/pkg" -maxdepth 1 -name 'quorvel_*.deb' | head -n1)"
[ -n "$deb" ] || { cat "$WORK/cpack.log" >&2; fail "cpack made no quorvel_*.deb"; }
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$WORK/deb.list"
for f in "${expected[@]}"; do
  grep -qx "${PREFIX#/}/$f" "$WORK/deb.list" || fail "the .deb lacks $PREFIX/$f"
done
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
if [ "$PREFIX" != /usr ]; then
  # Lintian rejects every file under /usr/local, and looks for the copyright
  # and changelog under /usr/share/doc only; so it judges the same install
  # rules packed under /usr, where Debian installs packages. The menu entry
  # still starts $PREFIX/bin/quorvel there, as checked above.
  ignored_tags+=(desktop-command-not-in-package)
  mkdir "$WORK/lint"
  (cd "$WORK/lint" && timeout 120 cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/lint" \
    -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$WORK/cpack-lint.log" 2>&1) ||
    { cat "$WORK/cpack-lint.log" >&2; fail "cpack under /usr failed"; }
  lint_deb="$(find "$WORK/lint" -maxdepth 1 -name 'quorvel_*.deb' | head -n1)"
  [ -n "$lint_deb" ] || fail "cpack under /usr made no quorvel_*.deb"
fi
lintian --fail-on error,warning --suppress-tags "$(IFS=,; echo "${ignored_tags[*]}")" \
  "$lint_deb" >"$WORK/lintian.log" 2>&1 ||
  { grep -v '^running with root privileges' "$WORK/lintian.log" >&2; fail "lintian found errors or warnings"; }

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
