#!/usr/bin/env bash
# Watermarked conversion: stampel-cli against the ffmpeg tool doing the same
# picture work (drawtext + overlay) at the same codec settings.
#
# A 10-second H.264 clip at 1920x1080 and at 3840x2160 gets a two-line
# outlined text and a 300x100 PNG logo at 70 % opacity and is written as
# MP4. Then, at 1920x1080, a design whose only layer shows at no time of the
# clip (and no effect) against the ffmpeg tool's plain transcode with the
# same options (a design without layers would copy the video instead).
# The runs alternate (ours, ffmpeg, then ffmpeg, ours, ...) so that both see
# the same machine state; every run prints wall time, CPU time (user +
# system) and peak memory, and each job ends with the medians and their
# ratios, after the median of the rounds' own ratios.
#
# With the job "child", the same 1920x1080 conversion of ours with each task in
# a child process (a fork, as stampel-cli runs it) against all in one process
# (STAMPEL_TASKS_IN_PROCESS=1): the cost of the isolation. The job "started"
# does the same with the program started anew for each task, as the desktop
# program does (STAMPEL_TASKS_STARTED=1).
#
# With the job "batch", thirty 3-second 1280x720 H.264/AAC clips: one
# `stampel-cli convert` of all of them against a shell loop that runs the
# ffmpeg tool once per clip with the same drawtext and overlay (the sizes
# are not used). Where a batch of short clips spends its time. Add the job
# "overlap" to compare it with each video's child started only after the one
# before has ended.
#
# usage: bench/bench_convert.sh [BUILD_DIR] [ROUNDS] [SIZES] [JOBS]
#        (default build, 3, "1920x1080 3840x2160", "ffmpeg hidden child";
#        the batch: bench/bench_convert.sh build 5 "" batch)
set -euo pipefail
# The build folder is taken relative to where the script is called from, or
# to the source folder when not given.
BUILD_DIR=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
ROUNDS=${2:-3}
SIZES=${3-1920x1080 3840x2160}
JOBS=${4:-ffmpeg hidden child}
wants() { [[ " $JOBS " == *" $1 "* ]]; }
CLI="$BUILD_DIR/bin/stampel-cli"
[ -x "$CLI" ] || { echo "no $CLI; build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 2; }
FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home"
mkdir -p "$HOME" "$WORK/ours" "$WORK/ffmpeg"
chmod 700 "$HOME"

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
# The same text, shown from the 60th second on: never within the clip.
cat > "$WORK/later.json" <<JSON
{
  "version": 1,
  "layers": [
    {"kind": "text", "Lines": ["Stampel benchmark"], "PosX": 5, "PosY": 10,
     "FontName": "Liberation Sans", "FontSize": 64, "keys": [{"KeyTime": 60000000}]}
  ],
  "output": {"Format": ".mp4"}
}
JSON

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# run NAME: runs the command in the array job_NAME under /usr/bin/time and
# appends wall seconds, CPU seconds and peak kilobytes to the arrays
# NAME_wall, NAME_cpu and NAME_mem.
run() {
    local name=$1
    local -n command="job_$name"
    rm -f "$WORK"/ours/* "$WORK"/ffmpeg/*
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "${command[@]}" >/dev/null 2>"$WORK/run.log" \
        || { cat "$WORK/run.log" >&2; exit 1; }
    read -r wall user sys mem < "$WORK/time"
    eval "${name}_wall+=($wall); ${name}_cpu+=($(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')); ${name}_mem+=($mem)"
}

# compare LABEL A B: runs the commands in the arrays job_A and job_B ROUNDS
# times, alternating, and prints the medians and their ratios last.
compare() {
    local label=$1 a=$2 b=$3
    eval "${a}_wall=() ${a}_cpu=() ${a}_mem=() ${b}_wall=() ${b}_cpu=() ${b}_mem=()"
    echo "$label: load before $(cut -d' ' -f1-3 /proc/loadavg)"
    for round in $(seq 1 "$ROUNDS"); do
        # The one that goes first changes every round, so that neither
        # always meets the machine as the other has just left it.
        if ((round % 2)); then
            run "$a"
            run "$b"
        else
            run "$b"
            run "$a"
        fi
        eval 'printf "%s round %d: %s %.2f s (cpu %.2f s, %d MB), %s %.2f s (cpu %.2f s, %d MB)\n" \
            "$label" "$round" "$a" "${'"$a"'_wall[-1]}" "${'"$a"'_cpu[-1]}" "$((${'"$a"'_mem[-1]} / 1024))" \
            "$b" "${'"$b"'_wall[-1]}" "${'"$b"'_cpu[-1]}" "$((${'"$b"'_mem[-1]} / 1024))"'
    done
    local aw ac am bw bc bm
    eval 'aw=$(median "${'"$a"'_wall[@]}"); ac=$(median "${'"$a"'_cpu[@]}"); am=$(median "${'"$a"'_mem[@]}")'
    eval 'bw=$(median "${'"$b"'_wall[@]}"); bc=$(median "${'"$b"'_cpu[@]}"); bm=$(median "${'"$b"'_mem[@]}")'
    printf '%s median: %s %.2f s (cpu %.2f s, %d MB), %s %.2f s (cpu %.2f s, %d MB)\n' "$label" \
        "$a" "$aw" "$ac" "$((${am%.*} / 1024))" "$b" "$bw" "$bc" "$((${bm%.*} / 1024))"
    # The machine's speed drifts between rounds; the two runs of one round
    # see nearly the same machine, so the median of the rounds' own ratios
    # is the steadier figure.
    local pair_cpu=() pair_wall=() i
    for i in $(seq 0 $((ROUNDS - 1))); do
        eval 'pair_cpu+=($(ratio "${'"$a"'_cpu[$i]}" "${'"$b"'_cpu[$i]}"))'
        eval 'pair_wall+=($(ratio "${'"$a"'_wall[$i]}" "${'"$b"'_wall[$i]}"))'
    done
    printf '%s round ratios %s/%s: cpu %s\n' "$label" "$a" "$b" "${pair_cpu[*]}"
    printf '%s median of round ratios %s/%s: wall %s, cpu %s\n' "$label" "$a" "$b" \
        "$(median "${pair_wall[@]}")" "$(median "${pair_cpu[@]}")"
    printf '%s ratio %s/%s: wall %s, cpu %s, peak memory %s\n' "$label" "$a" "$b" \
        "$(ratio "$aw" "$bw")" "$(ratio "$ac" "$bc")" "$(ratio "$am" "$bm")"
}

for size in $SIZES; do
    w=${size%x*}
    h=${size#*x}
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=10" \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
        -c:v libx264 -pix_fmt yuv420p -b:v 4000k -c:a aac -b:a 128k "$WORK/clip.mp4"
    # The option text our conversion uses, reused word for word for ffmpeg.
    OPTIONS=$("$CLI" options "$WORK/template.json" "$WORK/clip.mp4" | sed -n 2p)
    echo "$size option text:$OPTIONS"
    # shellcheck disable=SC2206
    OPTION_WORDS=($OPTIONS)
    # Where our layers land: text at 5 % / 10 % (baselines one line apart),
    # logo at 80 % / 85 %.
    x=$((w * 5 / 100))
    y1=$((h * 10 / 100))
    y2=$((y1 + 74))
    FILTER="[0:v]drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=$x:y=$y1-ascent:text='Stampel benchmark',"
    FILTER+="drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=$x:y=$y2-ascent:text='second line of text'[t];"
    FILTER+="[1:v]format=rgba,colorchannelmixer=aa=0.70[l];[t][l]overlay=$((w * 80 / 100)):$((h * 85 / 100))[v]"
    job_stampel=("$CLI" convert "$WORK/template.json" "$WORK/clip.mp4" --out-dir "$WORK/ours")
    job_ffmpeg=(ffmpeg -hide_banner -loglevel error -i "$WORK/clip.mp4" -i "$WORK/logo.png"
        -filter_complex "$FILTER" -map "[v]" -map 0:a "${OPTION_WORDS[@]}" "$WORK/ffmpeg/out.mp4")
    job_hidden=("$CLI" convert "$WORK/later.json" "$WORK/clip.mp4" --out-dir "$WORK/ours")
    job_plain=(ffmpeg -hide_banner -loglevel error -i "$WORK/clip.mp4" "${OPTION_WORDS[@]}"
        "$WORK/ffmpeg/out.mp4")
    job_child=("$CLI" convert "$WORK/template.json" "$WORK/clip.mp4" --out-dir "$WORK/ours")
    job_started=(env STAMPEL_TASKS_STARTED=1 "$CLI" convert "$WORK/template.json" "$WORK/clip.mp4"
        --out-dir "$WORK/ours")
    job_inprocess=(env STAMPEL_TASKS_IN_PROCESS=1 "$CLI" convert "$WORK/template.json" "$WORK/clip.mp4"
        --out-dir "$WORK/ours")
    if wants ffmpeg; then
        compare "$size" stampel ffmpeg
    fi
    if [ "$size" = 1920x1080 ] && wants hidden; then
        compare "$size no visible layer" hidden plain
    fi
    if [ "$size" = 1920x1080 ] && wants child; then
        compare "$size task process" child inprocess
    fi
    if [ "$size" = 1920x1080 ] && wants started; then
        compare "$size started task process" started inprocess
    fi
done

if wants batch || wants overlap; then
    mkdir -p "$WORK/batch"
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=3" \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
        -c:v libx264 -pix_fmt yuv420p -b:v 2500k -c:a aac -b:a 128k "$WORK/batch/clip00.mp4"
    BATCH=("$WORK/batch/clip00.mp4")
    for i in $(seq 1 29); do
        f=$(printf '%s/batch/clip%02d.mp4' "$WORK" "$i")
        cp "$WORK/batch/clip00.mp4" "$f"
        BATCH+=("$f")
    done
    OPTIONS=$("$CLI" options "$WORK/template.json" "${BATCH[0]}" | sed -n 2p)
    echo "batch option text:$OPTIONS"
    x=$((1280 * 5 / 100))
    y1=$((720 * 10 / 100))
    y2=$((y1 + 74))
    FILTER="[0:v]drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=$x:y=$y1-ascent:text='Stampel benchmark',"
    FILTER+="drawtext=fontfile=$FONT:fontsize=64:fontcolor=0xFFD200:borderw=3:bordercolor=0xFFD200:x=$x:y=$y2-ascent:text='second line of text'[t];"
    FILTER+="[1:v]format=rgba,colorchannelmixer=aa=0.70[l];[t][l]overlay=$((1280 * 80 / 100)):$((720 * 85 / 100))[v]"
    # The loop gets the files, the filter and the options as arguments.
    cat > "$WORK/loop.sh" <<'LOOP'
#!/usr/bin/env bash
# loop.sh OUTDIR LOGO FILTER OPTIONS FILE...: the ffmpeg tool once per file.
set -eu
out=$1 logo=$2 filter=$3 options=$4
shift 4
read -r -a words <<<"$options"
for f in "$@"; do
    ffmpeg -hide_banner -loglevel error -i "$f" -i "$logo" -filter_complex "$filter" \
        -map "[v]" -map 0:a "${words[@]}" "$out/$(basename "$f")"
done
LOOP
    job_batch=("$CLI" convert "$WORK/template.json" "${BATCH[@]}" --out-dir "$WORK/ours")
    job_loop=(bash "$WORK/loop.sh" "$WORK/ffmpeg" "$WORK/logo.png" "$FILTER" "$OPTIONS" "${BATCH[@]}")
    compare "30 short clips" batch loop
    # With the job "overlap" as well: the same batch with each video's child
    # started only when the one before has ended, against the default, where
    # it starts while the one before drains its encoder.
    if wants overlap; then
        job_serial=(env STAMPEL_TASKS_ONE_AT_A_TIME=1 "${job_batch[@]}")
        compare "30 short clips, next video started early" batch serial
    fi
fi
