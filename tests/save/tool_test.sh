#!/usr/bin/env bash
# quillmoor-save end to end: write from JSON, show, write again from what show printed, refuse bad files.
set -euo pipefail
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

echo '{"current_game_version":[0,1],"game_locker":[0,1,2],"recent_games_arr":{"items":[3,5,7,9,11]},
       "complete_games_arr":{"items":[],"capacity":4,"version":2},"resume":false,"Coins":50,
       "unlocked_game_cnt":1,"sound_val":1,"vfx_sound":1}' | "$tool" write "$dir/Quillmoor.txt"
"$tool" show "$dir/Quillmoor.txt" > "$dir/shown.json"
grep -q '"recent_games_arr": {"items":\[3,5,7,9,11\],"capacity":8,"version":5}' "$dir/shown.json"
grep -q 'Quillmoor, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null' "$dir/Quillmoor.txt"
"$tool" write "$dir/again.txt" < "$dir/shown.json"
cmp "$dir/Quillmoor.txt" "$dir/again.txt"
"$tool" --library Other write "$dir/other.txt" < "$dir/shown.json"
grep -q 'Other, Version=0.0.0.0' "$dir/other.txt"
[ -z "$(ls "$dir" | grep -v -e '^Quillmoor.txt$' -e '^again.txt$' -e '^other.txt$' -e '^shown.json$')" ]

head -c 200 "$dir/Quillmoor.txt" > "$dir/cut.txt"
if "$tool" show "$dir/cut.txt" 2> "$dir/err"; then exit 1; fi
grep -q truncated "$dir/err"
if "$tool" show "$dir/missing.txt" 2> /dev/null; then exit 1; fi
if echo '{"Coins": 1}' | "$tool" write "$dir/partial.txt" 2> /dev/null; then exit 1; fi
[ ! -e "$dir/partial.txt" ]
echo ok
