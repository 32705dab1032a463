#!/usr/bin/env bash
# A sweep on a real Slurm: starts a one-node cluster on this machine (munged, slurmctld, slurmd,
# everything in a temporary folder), submits a sweep with scripts/slurm-sweep, requeues one task
# as a preemption does, stops another as its time limit does and cancels a third, reruns that one
# as the merge job's log says, and checks that the merged summary, heat map and contact sheet are
# byte for byte those of the same sweep in one process, and that the requeued tasks resumed: no
# run recorded before a requeue ran again. Then a --ci-target sweep (shards of cells, whose tasks
# need the measure) runs as 3 tasks, merged byte for byte as in one process.
#
# Whatever happens (a failure, SIGTERM, Ctrl-C) the daemons are stopped by their PIDs, the logs
# are printed on a failure and the temporary folder is removed.
#
# Usage: run-cluster-test.sh ORVENDALE-CLI SLURM-SWEEP
# Exit status: 0 passed, 77 skipped (not root, or the program cannot shard yet), else failed.
set -euo pipefail

skip=77
cli=$(readlink -f -- "$1")
slurm_sweep=$(readlink -f -- "$2")
start=$SECONDS

say() { echo "[$(date -u +%T) +$((SECONDS - start))s] $*"; }
fail() { say "FAIL: $*"; exit 1; }

[ "$(id -u)" = 0 ] || { echo "SKIP: the cluster's daemons run as root and munged as munge; run as root"; exit $skip; }
for tool in munged slurmctld slurmd sbatch squeue scontrol sinfo scancel setpriv timeout; do
  command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done
getent passwd munge > /dev/null || fail "there is no munge user (the munge package makes it)"

# Nothing of an enclosing Slurm job, another cluster or the user's defaults may leak in.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SQUEUE|SINFO|SCONTROL|SCANCEL)_' || true)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvendale-slurm.XXXXXX")
chmod 755 "$tmp"   # munged (as munge) must reach its folder inside
if ! setpriv --reuid=munge --regid=munge --clear-groups -- test -x "$tmp"; then
  rmdir "$tmp"     # a private TMPDIR: the system's temporary folder instead
  tmp=$(mktemp -d /tmp/orvendale-slurm.XXXXXX)
  chmod 755 "$tmp"
fi
daemons=()         # "name pid", stopped in reverse order
one=""             # the sweep in one process while it runs

# Each daemon also dies by itself after this many seconds (timeout), should this script be killed
# before its trap runs.
lifetime=380

# Stops the sweep in one process, then the daemons, each by its PID and each wait bounded. No
# step of the clean-up may end it early: set -e is off here.
stop_pid() {  # stop_pid PID SECONDS: SIGTERM, then SIGKILL after SECONDS; 1 when it had to be killed
  local pid=$1 deadline=$((SECONDS + $2))
  kill -TERM "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.25; done
  local killed=0
  kill -KILL "$pid" 2>/dev/null && killed=1
  wait "$pid" 2>/dev/null
  return "$killed"
}
stop_daemons() {
  local status=$? i name pid
  set +e
  trap - EXIT INT TERM HUP
  trap '' INT TERM HUP     # a second Ctrl-C does not leave the daemons running
  [ -n "${one:-}" ] && stop_pid "$one" 10
  if [ ${#daemons[@]} -gt 0 ]; then
    # Jobs first: their slurmstepd and programs end with them, not with slurmd.
    if timeout 10 scancel --quiet --user=root 2>/dev/null; then
      local deadline=$((SECONDS + 20))
      while [ "$SECONDS" -lt "$deadline" ] && [ -n "$(timeout 5 squeue -h -o %i 2>/dev/null | head -n 1)" ]; do
        sleep 0.5
      done
    fi
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
      read -r name pid <<< "${daemons[i]}"
      stop_pid "$pid" 10 || say "$name ($pid) did not stop on SIGTERM: killed"
    done
  fi
  if [ "$status" != 0 ] && [ "$status" != "$skip" ]; then
    for f in "$tmp"/slurm/slurmctld.log "$tmp"/slurm/slurmd.log "$tmp"/slurm/*.out \
             "$tmp"/munge/munged.log "$tmp"/munge/munged.out \
             "$tmp"/cluster/summary.shards/*.log "$tmp"/ci/s.shards/*.log; do
      [ -f "$f" ] || continue
      echo "---- last lines of $f"; tail -n 40 "$f"
    done
  fi
  if [ -n "${ORVENDALE_KEEP_TMP:-}" ]; then say "kept $tmp"; else rm -rf "$tmp"; fi
  # A status of 0 after a signal is still a failure.
  [ "$status" = 0 ] && [ -n "${signalled:-}" ] && status=1
  say "done, status $status"
  exit "$status"
}
trap stop_daemons EXIT
trap 'signalled=1; exit 1' INT TERM HUP

# Two free ports on the loopback, so that a cluster of the system (6817, 6818) is left alone.
port_free() { ! (exec 3<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for ((i = 0; ; i++)); do
  [ "$i" -lt 50 ] || fail "found no two free ports"
  ctld_port=$((20000 + RANDOM % 20000)); slurmd_port=$((ctld_port + 1))
  port_free "$ctld_port" && port_free "$slurmd_port" && break
done

# ---- munge: a key of our own, the daemon as the munge user, socket, pid, log and seed here.
mkdir "$tmp/munge"
head -c 1024 /dev/urandom > "$tmp/munge/munge.key"
chown -R munge:munge "$tmp/munge"
chmod 600 "$tmp/munge/munge.key"
chmod 711 "$tmp/munge"   # the socket's folder must be searchable by every user
socket=$tmp/munge/munge.socket
timeout -k 5 "$lifetime" setpriv --reuid=munge --regid=munge --init-groups -- \
  munged --foreground --socket="$socket" --key-file="$tmp/munge/munge.key" \
  --log-file="$tmp/munge/munged.log" --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" > "$tmp/munge/munged.out" 2>&1 &
daemons+=("munged $!")

# ---- Slurm: one node, localhost, with this machine's cores; no accounting, no cgroups.
mkdir -p "$tmp/slurm/state" "$tmp/slurm/spool"
: > "$tmp/slurm/plugstack.conf"
export SLURM_CONF=$tmp/slurm/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=orvendale-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/spool
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/slurmd.pid
SlurmctldLogFile=$tmp/slurm/slurmctld.log
SlurmdLogFile=$tmp/slurm/slurmd.log
PlugStackConfig=$tmp/slurm/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdParameters=config_overrides
KillWait=30
MinJobAge=600
SchedulerParameters=sched_interval=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF

# Fails at once when one of the daemons has ended.
check_daemons() {
  local entry name pid
  for entry in "${daemons[@]}"; do
    read -r name pid <<< "$entry"
    kill -0 "$pid" 2>/dev/null || fail "$name has ended"
  done
}
deadline=$((SECONDS + 10))
while [ ! -S "$socket" ] && [ "$SECONDS" -lt "$deadline" ]; do check_daemons; sleep 0.25; done
[ -S "$socket" ] || fail "munged did not make its socket within 10 s"
timeout -k 5 "$lifetime" slurmctld -D -i > "$tmp/slurm/slurmctld.out" 2>&1 &
daemons+=("slurmctld $!")
timeout -k 5 "$lifetime" slurmd -D -N localhost > "$tmp/slurm/slurmd.out" 2>&1 &
daemons+=("slurmd $!")

# The node, idle, within a minute.
deadline=$((SECONDS + 60))
while :; do
  check_daemons
  state=$(timeout 5 sinfo -h -n localhost -o %T 2>/dev/null || true)
  [ "$state" = idle ] || [ "$SECONDS" -ge "$deadline" ] && break
  sleep 0.5
done
[ "$state" = idle ] || fail "the node is not idle after a minute (sinfo: '${state:-no answer}')"
say "cluster up: node localhost, $(nproc) CPUs, ports $ctld_port/$slurmd_port, in $tmp"

# A job's state as scontrol shows it (accounting is off: no sacct).
job_field() { scontrol show job "$1" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1 || true; }
# Waits (bounded, in seconds) until the job has ended, whichever way.
wait_ended() {
  local job=$1 limit=$2 deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    case $(job_field "$job" JobState) in
      COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE) return 0 ;;
    esac
    sleep 0.5
  done
  squeue -r; fail "job $job has not ended after $limit s"
}

# A first job proves that the cluster runs work at all.
mkdir "$tmp/smoke"
smoke=$(sbatch --parsable --chdir="$tmp/smoke" --output="$tmp/smoke/out" --wrap 'echo ran on $SLURMD_NODENAME')
wait_ended "$smoke" 30
[ "$(job_field "$smoke" JobState)" = COMPLETED ] && grep -q 'ran on localhost' "$tmp/smoke/out" ||
  fail "the first job did not run: $(cat "$tmp/smoke/out" 2>/dev/null)"
say "job $smoke ran: $(cat "$tmp/smoke/out")"

# (The help is read whole: grep -q would stop reading it and fail the pipe.)
help=$("$cli" --help 2>&1 || true)
if [[ $help != *--shard* ]] || ! "$cli" merge --help > /dev/null 2>&1; then
  echo "SKIP: this orvendale-cli has no --shard or merge yet; the cluster itself came up and ran a job"
  exit $skip
fi

# ---- The sweep: 4 thresholds x 4 death ages x 2 seeds, 32 runs, 8 per task, each run long
# enough (about a second on an idle machine) that a task caught running has not ended by the time
# its signal arrives. The pictures' names hold what a shell would act on: they must reach
# the program as they are, through slurm-sweep, sbatch and the task.
sweep=(--separator . --random on --threshold 0.1:0.7:4 --death-age 15:45:10 --seed 1:2
       --grid 202x202 --steps 1500 --png "runs/run {run} it's \$HOME;\`id\`.png")
pictures=(--heatmap heatmap.png --contact-sheet sheet.png)
tasks=4

# The cluster's runs folder is left for slurm-sweep to make.
mkdir -p "$tmp/one/runs" "$tmp/cluster"
# The same sweep in one process, beside the cluster's (the machine's cores are shared by both).
say "the sweep in one process, in the background"
(cd "$tmp/one" && exec timeout 200 "$cli" "${sweep[@]}" --summary summary.csv "${pictures[@]}" --quiet) &
one=$!

say "the sweep on the cluster: $tasks tasks, 2 at once"
submitted=$(cd "$tmp/cluster" &&
  "$slurm_sweep" --cli "$cli" --tasks "$tasks" --throttle 2 --parsable -- "${sweep[@]}" --summary summary.csv "${pictures[@]}")
echo "$submitted"
[[ $submitted =~ ^array=([0-9]+)\ merge=([0-9]+)$ ]] || fail "slurm-sweep did not print 'array=ID merge=ID'"
array=${BASH_REMATCH[1]} merge=${BASH_REMATCH[2]}
shards=$tmp/cluster/summary.shards

# A task caught running with some of its 8 runs done and at least five to go, other than those
# named.
rows() { local f=$shards/shard-$1.csv; [ -f "$f" ] && echo $(($(wc -l < "$f") - 1)) || echo 0; }
catch_running() {
  local k deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    for k in $(squeue -h -r -j "$array" -t RUNNING -o %K 2>/dev/null); do
      [[ " $* " == *" $k "* ]] && continue
      [ "$(rows "$k")" -ge 1 ] && [ "$(rows "$k")" -le 3 ] && { echo "$k"; return 0; }
    done
    sleep 0.25
  done
  squeue -r -t all; return 1
}
# Waits for the requeued task to be pending again, then lets it start at once (a requeued job
# would otherwise wait about two minutes before it is eligible), and says how long it was to wait.
restart_now() {
  local task=${array}_$1 deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(job_field "$task" JobState)" = PENDING ] && [ "$(job_field "$task" Restarts)" != 0 ] && break
    sleep 0.25
  done
  [ "$(job_field "$task" JobState)" = PENDING ] || fail "task $task is not pending after its requeue"
  say "task $task pending again, eligible at $(job_field "$task" StartTime) (now $(date +%FT%T)); starting it now"
  scontrol update JobId="$task" StartTime=now
}
# The pictures of the runs a shard's summary records now, with their inodes: a run that runs
# again replaces its picture by a new file.
recorded() {
  local run
  for run in $(tail -n +2 "$shards/shard-$1.csv" | cut -d, -f1); do
    printf '%s %s\n' "$run" "$(stat -c %i "$tmp/cluster/runs/run $(printf '%02d' "$run") it's \$HOME;\`id\`.png")"
  done
}

# Preemption: Slurm requeues the task, signalling all of its processes; the program lets its runs
# in flight finish.
preempted=$(catch_running) || fail "no task was caught running"
say "requeueing task ${array}_$preempted while running (runs of its shard done: $(rows "$preempted"))"
before_preempted=$(recorded "$preempted")
scontrol requeue "${array}_$preempted"
restart_now "$preempted"

# A task cancelled while running: the merge, after the whole array, finds its runs missing.
cancelled=$(catch_running "$preempted") || fail "no second task was caught running"
say "cancelling task ${array}_$cancelled (runs of its shard done: $(rows "$cancelled"))"
scancel "${array}_$cancelled"

# The time-limit warning: SIGUSR1 to the task's batch shell alone (--signal=B:USR1@60); the task
# stops taking runs and continues its shard as a new job, eligible at once, which the merge job
# waits for too.
limited=$(catch_running "$preempted" "$cancelled") || fail "no third task was caught running"
say "warning task ${array}_$limited as its time limit would (runs of its shard done: $(rows "$limited"))"
before_limited=$(recorded "$limited")
scancel --batch --signal=USR1 "${array}_$limited"
warned_at=$SECONDS
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ] && ! grep -q "continues shard $limited now" "$shards/task-$limited.log"; do sleep 0.25; done
continued=$(sed -n "s/^task \([0-9]*\)_$limited continues shard $limited now.*/\1/p" "$shards/task-$limited.log")
[ -n "$continued" ] || fail "task ${array}_$limited did not continue its shard as a new job: $(cat "$shards/task-$limited.log")"
while [ "$SECONDS" -lt "$deadline" ] && [ "$(job_field "${continued}_$limited" JobState)" = PENDING ]; do sleep 0.25; done
say "task ${continued}_$limited continues shard $limited: $(job_field "${continued}_$limited" JobState) $((SECONDS - warned_at)) s after the warning; the merge job waits for $(job_field "$merge" Dependency)"

wait_ended "$merge" 200
for ((k = 1; k <= tasks; k++)); do
  state=$(job_field "${array}_$k" JobState)
  say "task ${array}_$k: $state, restarts $(job_field "${array}_$k" Restarts)"
  [ "$k" = "$cancelled" ] && want=CANCELLED || want=COMPLETED
  [ "$state" = "$want" ] || fail "task ${array}_$k ended $state"
done
state=$(job_field "${continued}_$limited" JobState)
say "task ${continued}_$limited (shard $limited continued): $state"
[ "$state" = COMPLETED ] || fail "task ${continued}_$limited ended $state"
state=$(job_field "$merge" JobState)
say "merge job $merge: $state"
echo "---- merge log"; cat "$shards/merge.log"
[ "$state" = FAILED ] || fail "the merge job ended $state with a task cancelled"
grep -q "^shard $cancelled (runs .*): .* runs recorded" "$shards/merge.log" ||
  fail "the merge's log does not name the cancelled task's shard"
finish=$(sed -n 's/^to finish the sweep: //p' "$shards/merge.log")
[[ $finish == *"--tasks-only $cancelled" ]] || fail "the merge's log gives no command to finish the sweep"

# The command of the merge's log, as a user pastes it: the cancelled task alone and a new merge.
say "rerunning: $finish"
resubmitted=$(eval "$finish --parsable")
[[ $resubmitted =~ ^array=([0-9]+)\ merge=([0-9]+)$ ]] || fail "the rerun printed '$resubmitted'"
rerun=${BASH_REMATCH[1]} merge=${BASH_REMATCH[2]}
wait_ended "$merge" 100
state=$(job_field "${rerun}_$cancelled" JobState)
say "task ${rerun}_$cancelled: $state; merge job $merge: $(job_field "$merge" JobState)"
[ "$state" = COMPLETED ] || fail "the rerun of task $cancelled ended $state"
[ "$(job_field "$merge" JobState)" = COMPLETED ] || fail "the second merge ended $(job_field "$merge" JobState): $(cat "$shards/merge.log")"

[ "$(job_field "${array}_$preempted" Restarts)" != 0 ] || fail "task ${array}_$preempted was not restarted"

echo "---- log of the requeued task ${array}_$preempted"; cat "$shards/task-$preempted.log"
echo "---- log of the warned task ${array}_$limited"; cat "$shards/task-$limited.log"
echo "---- log of the cancelled and rerun task $cancelled"; cat "$shards/task-$cancelled.log"
# Each log advises what is true: the requeued task runs again by itself, the cancelled one is rerun.
grep -q "^task ${array}_$preempted was requeued by Slurm" "$shards/task-$preempted.log" &&
  ! grep -q "to rerun it" "$shards/task-$preempted.log" || fail "the requeued task's log says otherwise"
grep -q "to rerun it: bash .*resubmit --tasks-only $cancelled$" "$shards/task-$cancelled.log" &&
  ! grep -q "requeued by Slurm" "$shards/task-$cancelled.log" || fail "the cancelled task's log says otherwise"

# Resumed, not redone: every run recorded before a requeue kept its picture (same inode).
for k in "$preempted" "$limited"; do
  [ "$k" = "$preempted" ] && before=$before_preempted || before=$before_limited
  [ -n "$before" ] || fail "task $k had no run recorded when it was requeued"
  after=$(recorded "$k")
  again=0
  while read -r run inode; do
    grep -qx "$run $inode" <<< "$after" || again=$((again + 1))
  done <<< "$before"
  say "shard $k: $(wc -l <<< "$before") runs recorded before it was stopped, $again of them run again"
  [ "$again" = 0 ] || fail "shard $k ran again $again runs it had recorded before it was stopped"
done

wait "$one" || fail "the sweep in one process failed"
for f in summary.csv heatmap.png sheet.png; do
  cmp "$tmp/one/$f" "$tmp/cluster/$f" || fail "$f differs from the one-process sweep's"
done
[ -f "$tmp/cluster/runs/run 01 it's \$HOME;\`id\`.png" ] || fail "a run's picture is not under its name: $(ls "$tmp/cluster/runs")"
diff -r "$tmp/one/runs" "$tmp/cluster/runs" > /dev/null || fail "the runs' pictures differ"
say "merged summary ($(($(wc -l < "$tmp/cluster/summary.csv") - 1)) runs), heat map, contact sheet and run pictures are those of one process"

# ---- A --ci-target sweep: each shard is a slice of the heat map's cells, each cell running seeds
# until its interval is narrow enough; the tasks take the measure, the merge the pictures.
ci=(--separator . --random on --threshold 0.2:0.6:3 --death-age 10:30:10 --seed 5 --grid 40x40 --steps 40
    --ci-target 2 --max-seeds 20 --measure developed)
ci_outputs=(--summary s.csv --heatmap-data cells.csv --heatmap heat.png)
mkdir "$tmp/ci-one" "$tmp/ci"
(cd "$tmp/ci-one" && timeout 100 "$cli" "${ci[@]}" "${ci_outputs[@]}" --quiet) || fail "the --ci-target sweep in one process failed"
submitted=$(cd "$tmp/ci" && "$slurm_sweep" --cli "$cli" --tasks 3 --parsable -- "${ci[@]}" "${ci_outputs[@]}")
[[ $submitted =~ ^array=([0-9]+)\ merge=([0-9]+)$ ]] || fail "slurm-sweep did not print 'array=ID merge=ID' for --ci-target"
merge=${BASH_REMATCH[2]}
say "the --ci-target sweep on the cluster: $submitted; slices $(tr '\n' ' ' < "$tmp/ci/s.shards/ranges")"
wait_ended "$merge" 100
[ "$(job_field "$merge" JobState)" = COMPLETED ] || fail "the --ci-target merge ended $(job_field "$merge" JobState): $(cat "$tmp/ci/s.shards/merge.log")"
for f in s.csv cells.csv heat.png; do
  cmp "$tmp/ci-one/$f" "$tmp/ci/$f" || fail "--ci-target: $f differs from the one-process sweep's"
done
say "--ci-target: merged summary ($(($(wc -l < "$tmp/ci/s.csv") - 1)) runs), heat-map data and heat map are those of one process"
