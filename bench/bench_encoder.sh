#!/bin/bash
# Encoder speed and memory against the ffmpeg tool on a 10-second 1920x1080
# H.264 + AAC clip, converted to MP4 with libx264 and aac at the tool's
# defaults:
#   (a)  plain:            ours vs ffmpeg
#   (b)  picture hook on (a hook that does nothing) vs ffmpeg (b') with a round
#        trip through BGRA (-vf format=bgra,format=yuv420p).
# Runs alternate; prints the median wall time, CPU time (user + system) and
# peak resident memory of each and the ratios. On a busy machine the CPU time
# is the steadier measure of the work done.
#   bench/bench_encoder.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${2:-3}
RUN="$BUILD/bin/bench_encoder_run"
[ -x "$RUN" ] || { echo "build the bench_encoder_run target first ($RUN)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SRC="$WORK/src1080.mp4"
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10" \
       -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$SRC"

# measure NAME CMD... : appends "seconds kilobytes cpu-seconds" to $WORK/NAME
measure() {
    local name=$1; shift
    rm -f "$WORK"/out*.mp4
    /usr/bin/time -f "%e %M %U %S" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
    awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' "$WORK/time" >> "$WORK/$name"
}

for ((i = 0; i < ROUNDS; i++)); do
    measure ours_a  "$RUN" "$SRC" "$WORK/out_a.mp4" " -c:v libx264 -c:a aac"
    measure ff_a    ffmpeg -nostdin -v error -i "$SRC" -c:v libx264 -c:a aac "$WORK/out_fa.mp4"
    measure ours_b  "$RUN" "$SRC" "$WORK/out_b.mp4" " -c:v libx264 -c:a aac" hook
    measure ff_b    ffmpeg -nostdin -v error -i "$SRC" -vf format=bgra,format=yuv420p -c:v libx264 -c:a aac "$WORK/out_fb.mp4"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
for n in ours_a ff_a ours_b ff_b; do
    t=$(cut -d' ' -f1 "$WORK/$n" | median)
    m=$(cut -d' ' -f2 "$WORK/$n" | median)
    c=$(cut -d' ' -f3 "$WORK/$n" | median)
    eval "T_$n=$t; M_$n=$m; C_$n=$c"
    printf "%-7s time %6.2f s   cpu %6.2f s   peak %6.0f MB\n" "$n" "$t" "$c" "$(echo "$m/1024" | bc -l)"
done
printf "(a) time ratio ours/ffmpeg      %.3f (target <= 1.05)\n" "$(echo "$T_ours_a/$T_ff_a" | bc -l)"
printf "(b) time ratio ours/ffmpeg(b')  %.3f (target <= 1.05)\n" "$(echo "$T_ours_b/$T_ff_b" | bc -l)"
printf "(a) cpu ratio ours/ffmpeg       %.3f\n" "$(echo "$C_ours_a/$C_ff_a" | bc -l)"
printf "(b) cpu ratio ours/ffmpeg(b')   %.3f\n" "$(echo "$C_ours_b/$C_ff_b" | bc -l)"
printf "(a) memory ratio ours/ffmpeg    %.3f (target <= 1.1)\n" "$(echo "$M_ours_a/$M_ff_a" | bc -l)"
printf "(b) memory ratio ours/ffmpeg    %.3f (target <= 1.1)\n" "$(echo "$M_ours_b/$M_ff_b" | bc -l)"
