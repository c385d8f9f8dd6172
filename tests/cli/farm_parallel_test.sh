#!/usr/bin/env bash
# The GNU parallel recipe of docs/farm.md (examples/farm/parallel-local.sh)
# as a user runs it: two job slots on five short clips, whose names have
# spaces and quotes in them, then the summary; a second run of the same
# recipe converts nothing again.
# usage: farm_parallel_test.sh RECIPE STAMPEL_CLI
set -euo pipefail
recipe=$1
export STAMPEL_CLI=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_RUNTIME_DIR=$work
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$work/in" "$work/out"
for i in 1 2 3 4 5; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=160x120:rate=25:duration=0.6" \
    -f lavfi -i "sine=frequency=440:duration=0.6" -shortest -c:v mpeg4 -c:a mp2 \
    "$work/in/clip $i 'x'.avi"
done
cat > "$work/design.json" <<'JSON'
{"version": 1, "layers": [{"kind": "text", "Lines": ["farm"]}], "output": {"Format": ".mp4"}}
JSON

first=$("$recipe" "$work/design.json" "$work/out" 2 "$work/in") || fail "first run: $first"
echo "$first"
grep -q "^5 converted, 0 failed. Total time: " <<<"$first" || fail "the summary does not count five conversions"
outputs=$(find "$work/out" -name "*_(new).mp4" | wc -l)
[ "$outputs" -eq 5 ] || fail "$outputs outputs instead of 5"
[ -z "$(find "$work/out" -name "*_(new_1)*")" ] || fail "a video was converted twice"

second=$("$recipe" "$work/design.json" "$work/out" 2 "$work/in") || fail "second run: $second"
grep -q "^5 converted, 0 failed. Total time: " <<<"$second" || fail "the second summary differs"
[ -z "$(find "$work/out" -name "*_(new_1)*")" ] || fail "the second run converted again"
results=$(find "$work/out" -name ".*.stampel-result" | wc -l)
[ "$results" -eq 5 ] || fail "$results result files after the second run instead of 5"
left=$("$STAMPEL_CLI" jobs "$work/design.json" "$work/in" --out-dir "$work/out")
[ -z "$left" ] || fail "jobs still lists: $left"
echo "farm recipe: five converted once, nothing again"
