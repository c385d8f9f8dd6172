#!/usr/bin/env bash
# The Slurm recipe of docs/farm.md on a single-node cluster set up on this
# machine: munged, slurmctld and slurmd run from a scratch folder (their own
# key, configuration, ports, state and logs), started and stopped by this
# script; nothing of the system's own Slurm or munge set-up is used or
# changed. The job array of examples/farm/slurm-array.sh converts eight
# clips, one array task each, and `stampel-cli summary` must report all
# eight converted. Prints the array's wall time.
#
# Needs root (the daemons run as root here), slurm-wlm and munge (Debian
# packages; installed when missing). Not run by CI.
#
# usage: bench/bench_slurm.sh [BUILD_DIR]
set -euo pipefail
BUILD_DIR=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
root=$PWD
cli=$BUILD_DIR/bin/stampel-cli
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "bench_slurm: run as root" >&2; exit 2; }
for p in slurm-wlm munge; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends slurm-wlm munge
    break
  fi
done

scratch=$(mktemp -d /tmp/stampel-slurm.XXXXXX)
chmod 755 "$scratch"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop EXIT
fail() {
  echo "bench_slurm: FAILED: $*" >&2
  for log in "$scratch"/log/*; do echo "== $log" >&2; tail -20 "$log" >&2; done
  exit 1
}

mkdir -p "$scratch"/{munge,state,spool,log,run,in,out}
chmod 700 "$scratch/munge"
# munge: a key of our own and a socket in the scratch folder.
dd if=/dev/urandom of="$scratch/munge/key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/key"
socket=$scratch/munge/socket
/usr/sbin/munged --foreground --force --key-file="$scratch/munge/key" --socket="$socket" \
  --pid-file="$scratch/run/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/seed" >>"$scratch/log/munged.out" 2>&1 &
pids+=($!)

host=$(hostname -s)
cpus=$(nproc)
export SLURM_CONF=$scratch/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=stampelbench
SlurmctldHost=$host
SlurmctldPort=46817
SlurmdPort=46818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/run/slurmctld.pid
SlurmdPidFile=$scratch/run/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=bench Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

# Wait until munge answers, then start the controller and the node.
for _ in $(seq 100); do
  munge --socket="$socket" -n >/dev/null 2>&1 && break
  sleep 0.1
done
munge --socket="$socket" -n >/dev/null 2>&1 || fail "munged does not answer"
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >>"$scratch/log/slurmctld.out" 2>&1 &
pids+=($!)
/usr/sbin/slurmd -D -f "$SLURM_CONF" >>"$scratch/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = "idle" ] && break
  sleep 0.2
done
[ "$(sinfo -h -o %T 2>/dev/null)" = "idle" ] || fail "the node did not come up"
echo "bench_slurm: single-node cluster up ($host, $cpus CPUs)"

# Eight clips of four seconds, 640x360 H.264 with sound.
for i in 1 2 3 4 5 6 7 8; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=$((200 + 50 * i)):duration=4" -shortest \
    -c:v libx264 -preset veryfast -c:a aac "$scratch/in/clip$i.mp4"
done
cp examples/logo.png "$scratch/logo.png"
cat > "$scratch/design.json" <<'JSON'
{"version": 1,
 "layers": [{"kind": "text", "Lines": ["Stampel", "farm"], "PosX": 5, "PosY": 5},
            {"kind": "image", "FileName": "logo.png", "PosX": 70, "PosY": 70, "Opacity": 180}],
 "output": {"Format": ".mp4"}}
JSON

"$cli" jobs "$scratch/design.json" "$scratch/in" --out-dir "$scratch/out" --null > "$scratch/list"
count=$(tr -cd '\0' < "$scratch/list" | wc -c)
[ "$count" -eq 8 ] || fail "jobs listed $count videos instead of 8"
start=$(date +%s.%N)
(cd "$scratch" && STAMPEL_CLI=$cli HOME=$scratch XDG_RUNTIME_DIR=$scratch \
  sbatch --wait --quiet --array=1-"$count" --cpus-per-task=1 \
    "$root/examples/farm/slurm-array.sh" "$scratch/design.json" "$scratch/out" "$scratch/list") \
  || fail "the job array failed"
end=$(date +%s.%N)
summary=$("$cli" summary "$scratch/out") || fail "summary: $summary"
echo "$summary"
grep -q "^8 converted, 0 failed. Total time: " <<<"$summary" || fail "the summary does not report eight"
left=$("$cli" jobs "$scratch/design.json" "$scratch/in" --out-dir "$scratch/out")
[ -z "$left" ] || fail "jobs still lists $left"
awk -v a="$start" -v b="$end" 'BEGIN { printf "bench_slurm: 8 clips through a job array of 8 tasks in %.1f s\n", b - a }'
