#!/usr/bin/env bash
# A single-node Slurm cluster in a scratch folder, for the catalog test:
#   local-slurm.sh start DIR   starts munged and Slurm's two daemons; prints the SLURM_CONF to export
#   local-slurm.sh stop DIR    stops them by their PIDs
# Needs root (the daemons switch users) and Debian's slurm-wlm and munge.
set -euo pipefail

action="${1:-}"
dir="${2:-}"
if [ -z "$action" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

stop() {
    local pids=() pid
    for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
        # A daemon removes its PID file as it exits.
        pid="$(cat "$pidfile" 2>/dev/null)" || continue
        kill "$pid" 2>/dev/null || true
        pids+=("$pid")
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
}

if [ "$action" = stop ]; then
    stop
    exit 0
fi

mkdir -p "$dir/state" "$dir/spool" "$dir/log" "$dir/munge"
dir="$(cd "$dir" && pwd)"

# munged as the munge user, with its own key; Slurm finds it at /run/munge.
install -d -o munge -g munge -m 755 /run/munge
chown munge:munge "$dir/munge"
if ! runuser -u munge -- test -w "$dir/munge"; then
    echo "the munge user cannot reach $dir/munge: every folder on its way must be open to it" >&2
    exit 1
fi
if [ ! -f "$dir/munge/munge.key" ]; then
    head -c 1024 /dev/urandom > "$dir/munge/munge.key"
fi
chown munge:munge "$dir/munge/munge.key"
chmod 400 "$dir/munge/munge.key"
runuser -u munge -- /usr/sbin/munged --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
    --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed"

cat > "$dir/slurm.conf" <<CONF
ClusterName=nimbra
SlurmctldHost=localhost
SlurmctldPort=${NIMBRA_SLURMCTLD_PORT:-16817}
SlurmdPort=${NIMBRA_SLURMD_PORT:-16818}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=local Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF

export SLURM_CONF="$dir/slurm.conf"
if ! slurmctld -f "$SLURM_CONF" || ! slurmd -N localhost -f "$SLURM_CONF"; then
    stop
    cat "$dir/log/"*.log >&2 2>/dev/null || true
    exit 1
fi
for _ in $(seq 100); do
    if sinfo -h -o %t 2>/dev/null | grep -q idle; then
        echo "$SLURM_CONF"
        exit 0
    fi
    sleep 0.1
done
echo "the local Slurm node did not come up" >&2
cat "$dir/log/"*.log >&2 2>/dev/null || true
stop
exit 1
