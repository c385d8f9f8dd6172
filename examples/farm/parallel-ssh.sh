#!/usr/bin/env bash
# Converts the videos of FILE|FOLDER... into OUT on the machines listed in
# HOSTS (GNU parallel's --sshloginfile: one "SLOTS/user@host" a line, ":" for
# this machine), then prints the summary. Every machine needs stampel
# installed, ssh access without a password, and the design, the videos and
# OUT under the same paths (a shared folder). Run it again to resume.
#
# usage: parallel-ssh.sh HOSTS DESIGN OUT FILE|FOLDER...
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 HOSTS DESIGN OUT FILE|FOLDER..." >&2
  exit 2
fi
hosts=$1 design=$(realpath "$2") out=$(realpath "$3")
shift 3
videos=()
for v in "$@"; do videos+=("$(realpath "$v")"); done
# Each host runs as many conversions as it has slots in HOSTS; each takes
# the encoder threads it finds (give --threads to split a host's cores).
stampel-cli jobs "$design" "${videos[@]}" --out-dir "$out" --null |
  parallel --will-cite --null --sshloginfile "$hosts" \
    stampel-cli convert "$design" {} --out-dir "$out" || true
exec stampel-cli summary "$out"
