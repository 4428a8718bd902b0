#!/usr/bin/env bash
# The web sim finds an installed hub's assets beside its own script (share/quillmoor next to the bin/ folder
# that holds quillmoor-sim.js), not beside node: here a copy of the build laid out as an install, whose
# settings file is unreadable, must be the one the sim reads.
# Usage: asset_lookup.sh WEB_SIM_JS
set -euo pipefail
web=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/install/bin" "$work/install/share/quillmoor"
cp "${web%.js}".* "$work/install/bin/"
cp "$root/assets/scene.json" "$work/install/share/quillmoor/"
echo '["not the settings"]' >"$work/install/share/quillmoor/settings.json"
printf 'offline\nstart\n' >"$work/script.sim"
status=0
NODE_PATH=/usr/share/nodejs node --no-experimental-fetch "$work/install/bin/quillmoor-sim.js" --data "$work/data" \
  "$work/script.sim" >/dev/null 2>"$work/stderr" || status=$?
expected="script line 2: start: $work/install/share/quillmoor/settings.json: not a JSON object"
if [ "$status" != 2 ] || [ "$(cat "$work/stderr")" != "$expected" ]; then
  echo "the installed copy did not read its own settings (status $status):"
  cat "$work/stderr"
  exit 1
fi
echo "the installed copy read $work/install/share/quillmoor"
