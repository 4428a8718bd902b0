#!/usr/bin/env bash
# The hub as installed: into a temporary root, either by `cmake --install` with DESTDIR or by unpacking the
# Debian package CPack makes. Checks the files a desktop needs (entry, icons, metainfo, validated where the
# validators are installed), that the installed executable runs and takes its assets from the install, and,
# with a display, that it starts to its loading screen and quits.
#   install_test.sh BUILD_DIR destdir|deb
set -euo pipefail
build=$1
mode=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

root=$tmp/root
case "$mode" in
  destdir)
    DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
    ;;
  deb)
    (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >/dev/null)
    deb=$(ls "$tmp"/pkg/quillmoor_*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "package: $(basename "$deb"), Depends: $depends"
    for lib in libgtk-4-1 libwebkitgtk-6.0-4 libsdl2-mixer libcurl4 libzip4; do
      grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib"
    done
    dpkg-deb -x "$deb" "$root"
    ;;
  *) fail "mode is destdir or deb" ;;
esac

id=org.quillmoor.Hub
for f in usr/bin/quillmoor usr/share/quillmoor/scene.json usr/share/quillmoor/settings.json \
  usr/share/quillmoor/sounds/bg.wav usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/48x48/apps/$id.png usr/share/icons/hicolor/256x256/apps/$id.png; do
  [ -s "$root/$f" ] || fail "$f is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.txt" ||
    fail "the metainfo does not validate: $(cat "$tmp/appstream.txt")"
fi

hub=$root/usr/bin/quillmoor
version=$("$hub" --version)
[ "$version" = "quillmoor $QM_VERSION_NAME" ] || fail "--version says '$version'"
"$hub" --help | grep -qF "(default: $root/usr/share/quillmoor/scene.json)" ||
  fail "the installed hub does not take its assets from the install: $("$hub" --help | grep scene)"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: the start is not tried"
  exit 0
fi
# The source tree out of reach: whatever the hub reads comes from the install.
status=0
(cd "$tmp" && "$hub" --verbose --offline --data "$tmp/data" --screenshot "$tmp/start.png" --after 0.5) \
  >"$tmp/log.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed hub exited with $status: $(cat "$tmp/log.txt")"
grep -q "first picture drawn" "$tmp/log.txt" || fail "no first picture: $(cat "$tmp/log.txt")"
grep -q "Application Version : $QM_VERSION_NAME" "$tmp/log.txt" || fail "the hub did not start its scene"
[ "$(stat -c %s "$tmp/start.png")" -gt 10000 ] || fail "the start picture looks empty"
if grep -q "$QM_SOURCE_DIR" "$tmp/log.txt"; then fail "the installed hub read the source tree"; fi
echo "ok: $mode"
