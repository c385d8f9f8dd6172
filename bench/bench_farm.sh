#!/usr/bin/env bash
# A batch as a farm runs it, on this machine: eight 4-second 640x360 H.264
# clips with a text and a picture layer, converted
#   single  by one `stampel-cli convert` of all eight (each video with one
#           encoder thread per core),
#   jobs1   one `convert` per video, one after the other (GNU parallel -j1),
#   slotsN  one `convert` per video, N side by side with --threads cores/N
#           (the recipe of docs/farm.md) for N = 2 and N = cores,
# and the start of the program alone (`stampel-cli jobs` on an empty folder,
# which loads the libraries and reads the template). Prints the median wall
# time of each over ROUNDS rounds (fresh output folder each), the speed-up of
# the slots against `single`, and the cost per job: (jobs1 - single) / 8.
#
# usage: bench/bench_farm.sh [BUILD_DIR] [ROUNDS]   (default build, 3)
set -euo pipefail
BUILD_DIR=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
ROUNDS=${2:-3}
cli=$BUILD_DIR/bin/stampel-cli
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
command -v parallel >/dev/null || { echo "GNU parallel is needed (scripts/setup.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_RUNTIME_DIR=$work
cores=$(nproc)

mkdir "$work/in" "$work/empty"
for i in 1 2 3 4 5 6 7 8; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=$((200 + 50 * i)):duration=4" -shortest \
    -c:v libx264 -preset veryfast -c:a aac "$work/in/clip$i.mp4"
done
cp examples/logo.png "$work/logo.png"
cat > "$work/design.json" <<'JSON'
{"version": 1,
 "layers": [{"kind": "text", "Lines": ["Stampel", "farm"], "PosX": 5, "PosY": 5},
            {"kind": "image", "FileName": "logo.png", "PosX": 70, "PosY": 70, "Opacity": 180}],
 "output": {"Format": ".mp4"}}
JSON

now() { date +%s.%N; }
# Prints the seconds the command took; its output goes away.
timed() {
  local a b
  a=$(now)
  "$@" >/dev/null 2>&1 || { echo "bench_farm: failed: $*" >&2; exit 1; }
  b=$(now)
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_single() { rm -rf "$work/out"; mkdir "$work/out"; "$cli" convert "$work/design.json" "$work/in" --out-dir "$work/out"; }
run_slots() {
  local slots=$1 threads=$2
  rm -rf "$work/out"
  mkdir "$work/out"
  "$cli" jobs "$work/design.json" "$work/in" --out-dir "$work/out" --null |
    parallel --will-cite --null --jobs "$slots" \
      "$cli" convert "$work/design.json" {} --out-dir "$work/out" ${threads:+--threads "$threads"}
  "$cli" summary "$work/out"
}
run_start() { "$cli" jobs "$work/design.json" "$work/empty" --out-dir "$work/empty"; }

declare -A times
slots_list="2"
[ "$cores" -gt 2 ] && slots_list="2 $cores"
for ((r = 1; r <= ROUNDS; r++)); do
  times[single]+="$(timed run_single) "
  times[jobs1]+="$(timed run_slots 1 "") "
  for s in $slots_list; do
    t=$((cores / s)); [ "$t" -ge 1 ] || t=1
    times[slots$s]+="$(timed run_slots "$s" "$t") "
  done
  for _ in 1 2 3 4 5; do times[start]+="$(timed run_start) "; done
done
m() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
single=$(m single)
jobs1=$(m jobs1)
echo "machine: $cores cores; 8 clips; median of $ROUNDS rounds"
printf '  single convert of all 8:            %6.2f s\n' "$single"
printf '  8 jobs one after the other:         %6.2f s\n' "$jobs1"
for s in $slots_list; do
  v=$(m slots$s)
  awk -v s="$s" -v t="$((cores / s > 0 ? cores / s : 1))" -v v="$v" -v one="$single" \
    'BEGIN { printf "  %d slots, --threads %d:              %6.2f s  (speed-up %.2fx)\n", s, t, v, one / v }'
done
awk -v j="$jobs1" -v one="$single" -v st="$(m start)" \
  'BEGIN { printf "  cost per job: %.3f s (program start alone: %.3f s)\n", (j - one) / 8, st }'
