#!/usr/bin/env bash
# Installs a configured build into a temporary folder (DESTDIR) and checks that
# the program arrives as a desktop program: the binaries, the polkit action
# naming the installed helper, the menu entry, every icon size and the
# software-centre description, all valid; then packs the .deb and checks it
# carries the same files.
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
echo "install test: passed"
