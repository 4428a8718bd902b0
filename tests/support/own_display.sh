#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, so that window tests can run side by side: windows on one
# display take the focus from each other. The server picks a free display number itself (-displayfd), which
# two starts at once cannot both take. Without Xvfb the command runs as it is (window tests skip then).
set -uo pipefail
command -v Xvfb >/dev/null 2>&1 || exec "$@"
dir=$(mktemp -d)
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$dir/number" >"$dir/log" 2>&1 &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
if ! read -r number <"$dir/number"; then
  echo "own_display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
