#!/usr/bin/env bash
# One fuzz target for a few seconds: its seed corpus is copied to a scratch folder (the repository's stays as
# it is), the target runs with the leak check on, and a crash, leak, time-out or a finding fails the test.
set -euo pipefail
target=$(realpath "$1") seeds=$(realpath "$2") seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp -r "$seeds"/. "$work/corpus/"
artifacts=$PWD
cd "$work"
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" corpus 2>&1 | tail -n 60
