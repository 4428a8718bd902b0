#!/usr/bin/env bash
# Writes two content folders for the install benches: OUT/small (the ordinary packages) and OUT/large (the
# same with level 1's package made 40 MiB of incompressible bytes).
#
#   bench/web/large-content.sh OUT
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1
rm -rf "$out/small" "$out/large" "$out/game"
node games/tools/package.mjs --out "$out/small" >/dev/null
cp -r "$out/small" "$out/large"
mkdir -p "$out/game"
echo '<!doctype html><title>Large</title>' >"$out/game/index.html"
head -c $((40 * 1024 * 1024)) /dev/urandom >"$out/game/data.bin"
node games/tools/package.mjs --out "$out/large" --wrap "$out/game" --level 1 --name Large >/dev/null
