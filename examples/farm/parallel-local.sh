#!/usr/bin/env bash
# Converts the videos of FILE|FOLDER... into OUT with GNU parallel running
# SLOTS conversions side by side on this machine, each with cores/SLOTS
# threads, then prints the summary (its exit status is the script's). Run it
# again to resume: what was converted is not converted again.
#
# usage: parallel-local.sh DESIGN OUT SLOTS FILE|FOLDER...
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 DESIGN OUT SLOTS FILE|FOLDER..." >&2
  exit 2
fi
design=$1 out=$2 slots=$3
shift 3
cli=${STAMPEL_CLI:-stampel-cli}
threads=$(( $(nproc) / slots ))
[ "$threads" -ge 1 ] || threads=1
mkdir -p "$out"
# parallel quotes each name it puts in place of {}; a failed video is in the
# summary, so the script goes on to it.
"$cli" jobs "$design" "$@" --out-dir "$out" --null |
  parallel --will-cite --null --jobs "$slots" \
    "$cli" convert "$design" {} --out-dir "$out" --threads "$threads" || true
exec "$cli" summary "$out"
