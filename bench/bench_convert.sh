#!/usr/bin/env bash
# Wall time of a watermarked conversion: stampel-cli against the ffmpeg tool
# doing the same picture work (drawtext + overlay) at the same codec settings.
#
# A 10-second 1920x1080 H.264 clip gets a two-line outlined text and a
# 300x100 PNG logo at 70 % opacity and is written as MP4. The runs alternate
# (ours, ffmpeg, ours, ...) so that both see the same machine state; the
# script prints every time and the ratio of the medians (ours / ffmpeg).
#
# usage: bench/bench_convert.sh [BUILD_DIR] [ROUNDS]    (default build, 3)
set -euo pipefail
# The build folder is taken relative to where the script is called from, or
# to the source folder when not given.
BUILD_DIR=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
ROUNDS=${2:-3}
CLI="$BUILD_DIR/bin/stampel-cli"
[ -x "$CLI" ] || { echo "no $CLI; build first" >&2; exit 2; }
FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home"
mkdir -p "$HOME" "$WORK/ours" "$WORK/ffmpeg"
chmod 700 "$HOME"

ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -pix_fmt yuv420p -b:v 4000k -c:a aac -b:a 128k "$WORK/clip.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi \
    -i "color=c=0x1E5AA8:s=300x100,format=rgba,drawbox=x=8:y=8:w=284:h=84:color=white:t=6" \
    -frames:v 1 "$WORK/logo.png"

# Opacity 179 of 255 is 70 %.
cat > "$WORK/template.json" <<JSON
{
  "version": 1,
  "layers": [
    {"kind": "text", "Lines": ["Stampel benchmark", "second line of text"],
     "PosX": 5, "PosY": 10, "FontName": "Liberation Sans", "FontSize": 64, "Bold": true,
     "Color": "#FFD200", "Stroke": true, "StrokeWidth": 3, "StrokeFill": true,
     "StrokeFillColor": "#FFD200"},
    {"kind": "image", "FileName": "logo.png", "PosX": 80, "PosY": 85, "Opacity": 179}
  ],
  "output": {"Format": ".mp4"}
}
JSON

# The option text our conversion uses, reused word for word for ffmpeg.
OPTIONS=$("$CLI" options "$WORK/template.json" "$WORK/clip.mp4" | sed -n 2p)
echo "option text:$OPTIONS"
# shellcheck disable=SC2206
OPTION_WORDS=($OPTIONS)
FILTER="[0:v]drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=96:y=108-ascent:text='Stampel benchmark',"
FILTER+="drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=96:y=182-ascent:text='second line of text'[t];"
FILTER+="[1:v]format=rgba,colorchannelmixer=aa=0.70[l];[t][l]overlay=1536:918[v]"

ours=()
theirs=()
for round in $(seq 1 "$ROUNDS"); do
    rm -f "$WORK"/ours/* "$WORK"/ffmpeg/*
    start=$(date +%s.%N)
    "$CLI" convert "$WORK/template.json" "$WORK/clip.mp4" --out-dir "$WORK/ours" >/dev/null 2>"$WORK/ours.log" \
        || { cat "$WORK/ours.log" >&2; exit 1; }
    t1=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN {print a - b}')
    start=$(date +%s.%N)
    ffmpeg -hide_banner -loglevel error -i "$WORK/clip.mp4" -i "$WORK/logo.png" \
        -filter_complex "$FILTER" -map "[v]" -map 0:a "${OPTION_WORDS[@]}" "$WORK/ffmpeg/out.mp4"
    t2=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN {print a - b}')
    ours+=("$t1")
    theirs+=("$t2")
    printf 'round %d: stampel %.2f s, ffmpeg %.2f s\n' "$round" "$t1" "$t2"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
m1=$(median "${ours[@]}")
m2=$(median "${theirs[@]}")
printf 'median: stampel %.2f s, ffmpeg %.2f s, ratio %.3f\n' "$m1" "$m2" "$(awk -v a="$m1" -v b="$m2" 'BEGIN {print a / b}')"
