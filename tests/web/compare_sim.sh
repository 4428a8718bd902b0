#!/usr/bin/env bash
# Runs each script of tests/web/scripts through the native quillmoor-sim and its web build under node, each
# with a fresh data folder, against one content server, and fails on any difference: standard output, the
# error line, the exit status, or what the run left in its data folder (the save file, unpacked games). A
# script marked "# compare: lines in any order" has its output compared as a set of lines.
# Usage: compare_sim.sh NATIVE_SIM WEB_SIM_JS CONTENT_SERVER
set -euo pipefail
native=$1 web=$2 server=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
  for pid in $server_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

node "$root/games/tools/package.mjs" --out "$work/content" >/dev/null
# The same content with hostile packages (@HOSTILE@ in a script): levels 3 to 6 are not a ZIP archive, a
# truncated one, one with a byte changed, and one whose entry names climb out of the game's folder.
cp -r "$work/content" "$work/hostile"
packages="$work/hostile/packages"
head -c 5000 /dev/zero | tr '\0' 'q' >"$packages/Game3.zip"
head -c "$(($(stat -c %s "$packages/Game4.zip") / 2))" "$work/content/packages/Game4.zip" >"$packages/Game4.zip"
size=$(stat -c %s "$packages/Game5.zip")
printf '\xff' | dd of="$packages/Game5.zip" bs=1 seek=$((size / 3)) conv=notrunc status=none
node "$here/hostile_zip.mjs" "$packages/Game6.zip" "index.html=<p>six" "../escape.txt=out"

serve() {  # ROOT PORT_FILE: starts a content server, echoes its pid
  "$server" --root "$1" --port-file "$2" --settings "$root/assets/settings.json" >>"$work/server.log" 2>&1 &
  echo $!
}
server_pid="$(serve "$work/content" "$work/port") $(serve "$work/hostile" "$work/hostile-port")"
for _ in $(seq 200); do [ -s "$work/port" ] && [ -s "$work/hostile-port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
hostile="http://127.0.0.1:$(cat "$work/hostile-port")"

run() {  # KIND SCRIPT
  local out="$work/$1" script="$work/script.sim"
  mkdir -p "$out/data"
  sed "s|@BASE@|$base|g; s|@HOSTILE@|$hostile|g" "$2" >"$script"
  local status=0
  if [ "$1" = native ]; then
    "$native" --data "$out/data" "$script" >"$out/stdout" 2>"$out/stderr" || status=$?
  else
    NODE_PATH=/usr/share/nodejs node --no-experimental-fetch "$web" --data "$out/data" "$script" \
      >"$out/stdout" 2>"$out/stderr" || status=$?
  fi
  echo "$status" >"$out/status"
  # The data folder's own path appears in log lines; it is the one thing the two runs do not share.
  sed -i "s|$out/data|DATA|g" "$out/stdout" "$out/stderr"
}

failed=0
for script in "$here"/scripts/*.sim; do
  name=$(basename "$script")
  rm -rf "$work/native" "$work/web"
  run native "$script"
  run web "$script"
  problems=()
  cmp -s "$work/native/status" "$work/web/status" || problems+=("exit status")
  if grep -q '^# compare: lines in any order' "$script"; then
    # Packages download while the hub starts: the frame a download ends in depends on how the bytes come in
    # (curl's reads and node's differ), so its lines may change places with their neighbours.
    cmp -s <(sort "$work/native/stdout") <(sort "$work/web/stdout") || problems+=("standard output's lines")
  else
    cmp -s "$work/native/stdout" "$work/web/stdout" || problems+=("standard output")
  fi
  cmp -s "$work/native/stderr" "$work/web/stderr" || problems+=("standard error")
  diff -r "$work/native/data" "$work/web/data" >/dev/null || problems+=("data folder")
  if [ "$(cat "$work/native/status")" != 0 ]; then problems+=("the native run failed"); fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "same: $name ($(wc -l <"$work/native/stdout") lines)"
  else
    failed=1
    echo "DIFFERENT: $name: ${problems[*]}"
    diff "$work/native/stdout" "$work/web/stdout" | head -20 || true
    diff "$work/native/stderr" "$work/web/stderr" | head -5 || true
    diff -r "$work/native/data" "$work/web/data" | head -10 || true
  fi
done
exit "$failed"
