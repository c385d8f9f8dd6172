#!/usr/bin/env bash
# How long a stop takes: stampel-cli converts a watermarked 1080p and a 4K
# clip, gets SIGINT (or SIGTERM) after a few seconds of work, and the script
# measures the time from the signal to the end of the program. It also checks
# that the stopped file carries its -incomplete name and plays (or that none
# was kept, when the stop came before its first picture), and that no
# working file is left. A busy machine: run a conversion beside it.
#
# usage: bench/bench_stop.sh [BUILD_DIR] [ROUNDS]    (default build, 2)
set -euo pipefail
BUILD_DIR=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
ROUNDS=${2:-2}
CLI="$BUILD_DIR/bin/stampel-cli"
[ -x "$CLI" ] || { echo "no $CLI; build first" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home"
mkdir -p "$HOME" "$WORK/out"
chmod 700 "$HOME"

for size in 1920x1080 3840x2160; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25:duration=30" \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$WORK/clip-$size.mp4"
done
cat > "$WORK/template.json" <<JSON
{
  "version": 1,
  "layers": [
    {"kind": "text", "Lines": ["Stampel stop benchmark"], "PosX": 5, "PosY": 10,
     "FontName": "Liberation Sans", "FontSize": 64, "Bold": true, "Color": "#FFD200",
     "Stroke": true, "StrokeWidth": 3}
  ],
  "output": {"Format": ".mp4"}
}
JSON

for size in 1920x1080 3840x2160; do
    for sig in INT TERM; do
        for round in $(seq 1 "$ROUNDS"); do
            rm -f "$WORK"/out/* "$WORK"/out/.[!.]*
            "$CLI" convert "$WORK/template.json" "$WORK/clip-$size.mp4" --out-dir "$WORK/out" \
                >/dev/null 2>"$WORK/log" &
            pid=$!
            sleep 4
            start=$(date +%s.%N)
            kill -s "$sig" "$pid"
            status=0
            wait "$pid" || status=$?
            took=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN {print a - b}')
            out="$WORK/out/clip-${size}_(new)-incomplete.mp4" # a stopped file says so in its name
            # A stop before the first picture reached the file keeps none.
            plays="none kept"
            if [ -f "$out" ]; then
                plays=no
                if ffmpeg -v error -i "$out" -f null - 2>/dev/null; then plays=yes; fi
            fi
            left=$(find "$WORK/out" -name '*.stampel-partial' | wc -l)
            printf '%s SIG%s round %d: ended %.2f s after the signal (exit %d), file plays: %s, working files left: %d\n' \
                "$size" "$sig" "$round" "$took" "$status" "$plays" "$left"
        done
    done
done
