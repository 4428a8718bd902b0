#!/usr/bin/env bash
# Install time of a 40 MiB package, native sim against the web build's sim under node: both hubs start
# online against one content server, level 1's package made 40 MiB of incompressible bytes, and run until
# every package is installed. Prints the seconds each took, and the same with the ordinary packages, whose
# difference is the large package's cost. Needs build/ci and build/web (cmake --preset ci / web).
set -euo pipefail
cd "$(dirname "$0")/../.."
native=build/ci/src/main/quillmoor-sim
web=build/web/src/main/quillmoor-sim.js
server=build/ci/src/tools/content/quillmoor-content
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

serve() {  # CONTENT_DIR
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -f "$work/port"
  "$server" --root "$1" --port-file "$work/port" --settings assets/settings.json >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  base="http://127.0.0.1:$(cat "$work/port")"
  printf 'online\nsetting content_base_url %s\nsetting remote_config_url %s/remote-config.json\nstart\nwait 40\n' \
    "$base" "$base" >"$work/script"
}

timed() {  # LABEL COMMAND...
  rm -rf "$work/data" && mkdir "$work/data"
  local start end
  start=$(date +%s.%N)
  "${@:2}" --data "$work/data" "$work/script" >"$work/out"
  end=$(date +%s.%N)
  grep -q "Game25...Download Completed" "$work/out" || { echo "$1: not every package was installed" >&2; exit 1; }
  awk -v label="$1" -v a="$start" -v b="$end" 'BEGIN { printf "%-28s %6.2f s\n", label, b - a }'
}

bench/web/large-content.sh "$work"

websim() { NODE_PATH=/usr/share/nodejs node --no-experimental-fetch "$web" "$@"; }
serve "$work/small"
timed "native, ordinary packages" "$native"
timed "web, ordinary packages" websim
serve "$work/large"
timed "native, a 40 MiB package" "$native"
timed "web, a 40 MiB package" websim
