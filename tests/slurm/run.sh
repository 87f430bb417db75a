#!/usr/bin/env bash
# kinroll-replicate on Slurm: starts a single-node Slurm cluster on this machine (munged, slurmctld
# and slurmd with a configuration in a temporary folder), runs a replicate study as a job array and
# holds its files against the same study run locally, then stops every daemon it started.
# Usage: tests/slurm/run.sh [BUILD_DIR]   (run as root, as CI does; needs slurm-wlm and munge)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
replicate="$build/kinroll-replicate"
[ -x "$replicate" ] || { echo "slurm test: no $replicate" >&2; exit 1; }
for p in munged slurmctld slurmd sbatch sinfo; do
    command -v "$p" >/dev/null || [ -x "/usr/sbin/$p" ] || { echo "slurm test: $p is not installed" >&2; exit 1; }
done
export PATH="$PATH:/usr/sbin"

work=$(mktemp -d "${TMPDIR:-/tmp}/kinroll-slurm-XXXXXX")
pids=()
cleanup() {
    local st=$?
    set +e
    if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then scancel --quiet --user=root >/dev/null 2>&1; fi
    # The daemons in the reverse order of their start, each by its own process id.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ "$st" -ne 0 ]; then
        for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done >&2
    fi
    rm -rf "$work"
    exit "$st"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/study"
chmod 755 "$work/munge"

# A free TCP port (none listening on it) from a random start.
free_port() {
    local p=$((20000 + RANDOM % 20000))
    while ss -ltnH 2>/dev/null | awk '{print $4}' | grep -q ":$p\$"; do p=$((p + 1)); done
    echo "$p"
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$((ctld_port + 1))

# munge: a key and a daemon of our own, on a socket of our own.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" >>"$work/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "slurm test: munged did not start" >&2; exit 1; }

export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<CONF
ClusterName=kinroll
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MailProg=/bin/true
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=ci Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >>"$work/slurmd.out.log" 2>&1 &
pids+=($!)
ready=
for _ in $(seq 120); do
    state=$(timeout 10 sinfo -h -n "$host" -o %T 2>/dev/null || true)
    case "$state" in idle*|mix*|alloc*) ready=1; break ;; esac
    sleep 0.5
done
[ -n "$ready" ] || { echo "slurm test: the node did not become idle (state: ${state:-none})" >&2; exit 1; }
echo "slurm test: single-node cluster up on $host ($cpus CPUs)"
# By hand: KINROLL_SLURM_HOLD=FILE keeps the cluster up for other commands (SLURM_CONF written
# to FILE) until FILE is removed, and runs no test.
if [ -n "${KINROLL_SLURM_HOLD:-}" ]; then
    echo "$SLURM_CONF" > "$KINROLL_SLURM_HOLD"
    while [ -f "$KINROLL_SLURM_HOLD" ]; do sleep 1; done
    exit 0
fi

cd "$work/study"
cat > study.cmd <<'CMD'
# A small twin study for the Slurm test
set nfam 60
set nsibs 2
set mzfam 30
set va 0.3 0.2 0.1 0.4
simulate study.ped
write loc study.in study.ped
CMD
then='kinroll-export study.in --twins twins.tsv'
fail() { echo "slurm test: $*" >&2; exit 1; }
now() { date +%s.%N; }
"$replicate" study.cmd -n 8 --seeds 101 202 303 --jobs 4 --out local --then "$then"
# Into a folder whose name Slurm's output pattern would expand ("%a" the task's number) unless
# escaped: no task could open its output file there, and none would run.
out='slurm %a'
start=$(now)
# A job that never runs must not hold CI: ten minutes at most.
timeout 600 "$replicate" study.cmd -n 8 --seeds 101 202 303 --jobs 4 --per-task 3 --out "$out" --slurm --then "$then"
end=$(now)
grep -q -- '--array=1-3%4' "$out/replicates.sbatch"

# Every replicate's files as the local run made them (the console logs hold dates and times).
for r in local/r[0-9]*; do
    name=$(basename "$r")
    [ -f "$out/$name/study.ped" ] && [ -f "$out/$name/twins.tsv" ] || fail "$out/$name is incomplete"
    diff -r -x kinroll.log -x then.log -x .replicate "$r" "$out/$name"
done
[ "$(ls -d "$out"/r[0-9]* | wc -l)" -eq 8 ]
awk -F'\t' 'NR > 1 && ($6 != "0" || $8 != "") { bad = 1 } END { exit bad }' "$out/replicates.tsv"
printf 'slurm test: 8 replicates on Slurm in %.1f s (wall, submission to report), files identical to the local run\n' \
    "$(echo "$end - $start" | bc -l)"

# A study whose name holds a line end is refused before anything is written: in the job script's
# comment the rest of the name would be a command of every task.
name=$'a\ntouch PWNED\n.cmd'
cp study.cmd "$name"
st=0
"$replicate" "$name" -n 2 --seeds 1 2 3 --out pwned --slurm > pwned.log 2>&1 || st=$?
[ "$st" -eq 2 ] && grep -q "the study's name holds a line end" pwned.log || { cat pwned.log >&2; fail "a line end in a study's name was not refused"; }
[ ! -e pwned ] && [ -z "$(find "$work" -name PWNED)" ] || fail "a study's name ran as a command"
echo "slurm test: a study name holding a line end refused, nothing written"

# Ctrl-C while the tasks run cancels the job (scancel) and says so. (env: a background job of a
# script would ignore SIGINT.)
env --default-signal=INT "$replicate" study.cmd -n 2 --seeds 1 2 3 --out stopped --slurm --then 'sleep 60' > stopped.log 2>&1 &
pid=$!
job=
for _ in $(seq 200); do
    job=$(sed -n 's/^submitted Slurm job \([0-9]*\)$/\1/p' stopped.log)
    [ -n "$job" ] && squeue -h -j "$job" -t RUNNING -o %i | grep -q . && break
    sleep 0.1
done
[ -n "$job" ] || fail "no job submitted"
kill -INT "$pid"
st=0
wait "$pid" || st=$?
[ "$st" -eq 130 ] && grep -q "^kinroll-replicate: interrupted; cancelled the Slurm job $job (scancel $job)\$" stopped.log ||
    { cat stopped.log >&2; fail "Ctrl-C did not cancel the job (status $st)"; }
for _ in $(seq 100); do [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break; sleep 0.1; done
[ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] || fail "job $job still in the queue after Ctrl-C"
awk -F'\t' 'NR > 1 && $6 != "-" { bad = 1 } END { exit bad }' stopped/replicates.tsv || fail "cancelled replicates not left to run"
echo "slurm test: Ctrl-C cancelled job $job"

# The figure: 300 replicates of a twin linkage study (6000 families, 59 markers) here and as a job
# array of the default size, each with its twin table.
{
    echo '# A twin linkage study: 3000 MZ and 3000 DZ pairs with their parents, 59 markers 1 cM apart.'
    printf 'set nfam 6000\nset nsibs 2\nset mzfam 3000\nset nqtl 10\nset va 0.3 0.0 0.2 0.5\nset map'
    for m in $(seq 0 58); do printf ' %d' "$m"; done
    printf '\nsimulate linkage.ped\nwrite loc linkage.in linkage.ped\n'
} > linkage.cmd
then='kinroll-export linkage.in --twins twins.tsv'
start=$(now)
"$replicate" linkage.cmd -n 300 --seeds 2024 7 1999 --out linkage_local --then "$then" > /dev/null
mid=$(now)
timeout 600 "$replicate" linkage.cmd -n 300 --seeds 2024 7 1999 --out linkage_slurm --slurm --then "$then" > /dev/null
end=$(now)
cmp linkage_local/r0300/twins.tsv linkage_slurm/r0300/twins.tsv
local_s=$(echo "$mid - $start" | bc -l)
slurm_s=$(echo "$end - $mid" | bc -l)
printf 'slurm test: 300 replicates of linkage.cmd in %.1f s here and %.1f s on Slurm (%s tasks), %.1f times\n' \
    "$local_s" "$slurm_s" "$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' linkage_slurm/replicates.sbatch)" \
    "$(echo "$slurm_s / $local_s" | bc -l)"
# One task a replicate took 74 s here. The machine is shared, and on more cores the local run
# shrinks while Slurm's waves of tasks (3 s apart) stay: the bound has room above the 3 times
# aimed at, and 20 s pass whatever the local run took.
[ "$(echo "$slurm_s <= 4 * $local_s || $slurm_s <= 20" | bc -l)" -eq 1 ] || fail "Slurm took more than 4 times the local run"
