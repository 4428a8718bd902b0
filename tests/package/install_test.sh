#!/usr/bin/env bash
# The hub as installed: into a temporary root, either by `cmake --install` with DESTDIR or by unpacking the
# Debian packages CPack makes (lintian has nothing to say about them, where it is installed). Checks the
# files a desktop needs (entry, icons, metainfo, validated where the validators are installed), the games the
# hub carries, that the installed executable runs and takes its assets from the install, and, with a
# display, that it plays level 1 from its own games with no server to reach (the user's settings file
# points it at a closed port).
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
    content_deb=$(ls "$tmp"/pkg/quillmoor-content_*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "package: $(basename "$deb"), Depends: $depends"
    for lib in libgtk-4-1 libwebkitgtk-6.0-4 libsdl2-mixer libcurl4 libzip4; do
      grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib"
    done
    if command -v lintian >/dev/null; then
      lintian --tag-display-limit 0 "$deb" "$content_deb" >"$tmp/lintian.txt" 2>&1 || true
      if grep -E '^[EW]: ' "$tmp/lintian.txt"; then fail "lintian finds errors or warnings"; fi
    fi
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -x "$content_deb" "$root"
    ;;
  *) fail "mode is destdir or deb" ;;
esac

id=org.quillmoor.Hub
for f in usr/games/quillmoor usr/share/quillmoor/scene.json usr/share/quillmoor/settings.json \
  usr/share/quillmoor/sounds/bg.wav usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/48x48/apps/$id.png usr/share/icons/hicolor/256x256/apps/$id.png \
  usr/share/man/man6/quillmoor.6.gz usr/share/doc/quillmoor/copyright usr/share/doc/quillmoor/changelog.gz \
  usr/share/quillmoor/games/remote-config.json usr/share/quillmoor/games/pages/Game1/index.html \
  usr/share/quillmoor/games/pages/Game25/Build/level.js \
  usr/bin/quillmoor-content lib/systemd/system/quillmoor-content.service usr/share/man/man1/quillmoor-content.1.gz \
  usr/share/quillmoor-content/remote-config.json usr/share/quillmoor-content/packages/Game1.zip \
  usr/share/quillmoor-content/ads/creatives.json; do
  [ -s "$root/$f" ] || fail "$f is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.txt" ||
    fail "the metainfo does not validate: $(cat "$tmp/appstream.txt")"
fi

grep -qx "StartupWMClass=quillmoor" "$root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry names no StartupWMClass"

hub=$root/usr/games/quillmoor
version=$("$hub" --version)
[ "$version" = "quillmoor $QM_VERSION_NAME" ] || fail "--version says '$version'"
"$hub" --help | grep -qF "(default: $root/usr/share/quillmoor/scene.json)" ||
  fail "the installed hub does not take its assets from the install: $("$hub" --help | grep scene)"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: the start is not tried"
  exit 0
fi
# The source tree out of reach: whatever the hub reads comes from the install. No server answers: the user's
# settings file sends the hub to a closed port, so the games it plays are its own.
mkdir -p "$tmp/config/quillmoor"
closed=http://127.0.0.1:9
printf '{"content_base_url": "%s", "remote_config_url": "%s/remote-config.json", "spreadsheet_url": "%s"}\n' \
  "$closed" "$closed" "$closed" >"$tmp/config/quillmoor/settings.json"
status=0
(cd "$tmp" && XDG_CONFIG_HOME="$tmp/config" "$hub" --verbose --data "$tmp/data" \
  --press Canvas/Levels/Strip/Viewport/Content/Game1 --screenshot "$tmp/start.png" --after 6) \
  >"$tmp/log.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed hub exited with $status: $(cat "$tmp/log.txt")"
grep -q "first picture drawn" "$tmp/log.txt" || fail "no first picture: $(cat "$tmp/log.txt")"
grep -q "Application Version : $QM_VERSION_NAME" "$tmp/log.txt" || fail "the hub did not start its scene"
grep -q "127.0.0.1:9" "$tmp/log.txt" || fail "the user's settings file was not read: $(cat "$tmp/log.txt")"
grep -q "bundled games: installed 25 from $root/usr/share/quillmoor/games" "$tmp/log.txt" ||
  fail "the hub did not install the games it carries: $(cat "$tmp/log.txt")"
grep -qF "url...$tmp/data/Game1/index.html" "$tmp/log.txt" || fail "level 1 did not open from the data folder"
grep -q "log: webview_init" "$tmp/log.txt" || fail "level 1's page did not start: $(cat "$tmp/log.txt")"
[ "$(stat -c %s "$tmp/start.png")" -gt 10000 ] || fail "the picture looks empty"
if grep -q "$QM_SOURCE_DIR" "$tmp/log.txt"; then fail "the installed hub read the source tree"; fi
echo "ok: $mode"
