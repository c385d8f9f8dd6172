#!/usr/bin/env bash
# A Slurm job array: one array task per video of LIST (the NUL-separated
# output of `stampel-cli jobs --null`), each converting its video into OUT.
# Every node needs stampel installed and the design, the videos and OUT
# under the same paths (a shared folder).
#
#   stampel-cli jobs design.json /shared/videos --out-dir /shared/out --null > list
#   sbatch --array=1-$(tr -cd '\0' < list | wc -c) slurm-array.sh design.json /shared/out list
#   stampel-cli summary /shared/out          # once the array has ended
#
#SBATCH --job-name=stampel
#SBATCH --cpus-per-task=1
#SBATCH --output=stampel-%A_%a.log
set -euo pipefail
design=$1 out=$2 list=$3
readarray -d '' -t videos < "$list"
video=${videos[$((SLURM_ARRAY_TASK_ID - 1))]}
exec "${STAMPEL_CLI:-stampel-cli}" convert "$design" "$video" --out-dir "$out" \
  --threads "${SLURM_CPUS_PER_TASK:-1}"
