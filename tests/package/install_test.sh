#!/usr/bin/env bash
# The hub as installed: into a temporary root, either by `cmake --install` with DESTDIR or by unpacking the
# Debian packages CPack makes (lintian has nothing to say about them, where it is installed; the content
# package's scripts and unit are content_package_test.sh's). Checks the files a desktop needs (entry, icons,
# metainfo, validated where the validators are installed), the games the hub carries, the hardening of the
# installed executables (when the build has it), that quillmoor-wrap wraps a game from the install, that the
# installed executable runs and takes its assets from the install, and, with a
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
    "$(dirname "$0")/content_package_test.sh" "$content_deb"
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
  usr/share/quillmoor-content/ads/creatives.json usr/games/quillmoor-wrap usr/share/man/man6/quillmoor-wrap.6.gz \
  usr/share/quillmoor/tools/package.mjs; do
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

# What Debian's hardening=+all gives: position-independent, full RELRO (bound now), the stack protector, and
# checked copies of the C library's calls.
if [ "${QM_HARDEN:-OFF}" = ON ]; then
  for exe in usr/games/quillmoor usr/bin/quillmoor-content; do
    dynamic=$(readelf -d "$root/$exe")
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$exe is not position-independent"
    grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "$exe is not bound now"
    readelf -lW "$root/$exe" | grep -q GNU_RELRO || fail "$exe has no RELRO segment"
    symbols=$(readelf --dyn-syms -W "$root/$exe")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$exe has no stack protector"
    grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$exe calls no checked (fortified) function"
  done
fi

# The wrap tool, from the install, on a copy of the installed server's configuration: a game folder becomes
# level 3's package with the new name and the next version.
mkdir -p "$tmp/wrap/out" "$tmp/wrap/game"
cp "$root/usr/share/quillmoor-content/remote-config.json" "$tmp/wrap/out/"
printf '<!doctype html><title>wrapped</title>\n' >"$tmp/wrap/game/index.html"
version() { node -e 'const c = JSON.parse(require("fs").readFileSync(process.argv[1])); console.log(c.First_Zip.Game3.Version + " " + c.Games_Json.Game3.Game_Name)' "$1"; }
before=$(version "$tmp/wrap/out/remote-config.json")
(cd "$tmp" && "$root/usr/games/quillmoor-wrap" --out "$tmp/wrap/out" --level 3 --name "Wrapped Game" "$tmp/wrap/game") \
  >"$tmp/wrap.txt" 2>&1 || fail "quillmoor-wrap failed: $(cat "$tmp/wrap.txt")"
[ "$(version "$tmp/wrap/out/remote-config.json")" = "$((${before%% *} + 1)) Wrapped Game" ] ||
  fail "quillmoor-wrap did not make level 3 the new game: $(version "$tmp/wrap/out/remote-config.json")"
unzip -l "$tmp/wrap/out/packages/Game3.zip" | grep -q ' index.html$' || fail "the wrapped package has no index.html"
status=0
"$root/usr/games/quillmoor-wrap" --out "$tmp/wrap/out" --level 3 "$tmp/wrap/game" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "quillmoor-wrap without --name exited with $status, not 2"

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
