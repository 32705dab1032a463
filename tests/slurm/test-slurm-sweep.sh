#!/usr/bin/env bash
# scripts/slurm-sweep against a make-believe Slurm: sbatch, scontrol and scancel on the PATH are
# small scripts that record their arguments and answer with job ids (or fail when told to). The
# array's tasks and the merge job are then run here as Slurm would run them, from the recorded
# command lines, so the whole path from submission to merged summary is checked without a cluster.
#
# Usage: test-slurm-sweep.sh ORVENDALE-CLI SLURM-SWEEP GUIDE-PAGE
set -euo pipefail

cli=$(readlink -f -- "$1")
sweep_script=$(readlink -f -- "$2")
page=$(readlink -f -- "$3")   # the guide's page on the cluster, which shows the example
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvendale-slurm-sweep.XXXXXX")
children=()
cleanup() {
  local status=$? pid
  for pid in "${children[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- The make-believe Slurm: each call's arguments in $tmp/calls/<tool>.<n>, one per line.
fake=$tmp/bin
mkdir -p "$fake" "$tmp/calls"
cat > "$fake/sbatch" <<'EOF'
#!/usr/bin/env bash
calls=$FAKE_CALLS; n=$(ls "$calls" | grep -c '^sbatch\.' || true)
printf '%s\n' "$@" > "$calls/sbatch.$n"
case " $* " in *" --run-merge "*) role=merge ;; *) role=array ;; esac
[ "${FAKE_FAIL:-}" = "$role" ] && { echo "sbatch: error: Batch job submission failed: Invalid account" >&2; exit 1; }
echo "$((4711 + n));cluster"
EOF
cat > "$fake/scontrol" <<'EOF'
#!/usr/bin/env bash
if [ "$*" = "show config" ]; then echo "MaxArraySize            = 1001"; exit 0; fi
if [ "${1:-} ${2:-}" = "show job" ]; then echo "   JobId=$3 JobName=orvendale-merge JobState=${FAKE_STATE:-RUNNING} Dependency=afterany:90_*(unfulfilled) Requeue=1 Restarts=${FAKE_RESTARTS:-0}"; exit 0; fi
printf '%s\n' "$*" >> "$FAKE_CALLS/scontrol"
EOF
# The queue: the lines of $FAKE_CALLS/queue ("ARRAY INDEX" each), as squeue -o '%F %K' prints them
# for the array tasks, and of $FAKE_CALLS/queue-merge (a job id each) for the merge jobs.
cat > "$fake/squeue" <<'EOF'
#!/usr/bin/env bash
case " $* " in
  *" --name=orvendale-merge "*) cat "$FAKE_CALLS/queue-merge" 2>/dev/null || true ;;
  *) cat "$FAKE_CALLS/queue" 2>/dev/null || true ;;
esac
EOF
cat > "$fake/scancel" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$FAKE_CALLS/scancel"
EOF
chmod +x "$fake"/*
ln -s "$cli" "$fake/orvendale-cli"   # the guide's example finds the program on the PATH
export PATH=$fake:$PATH FAKE_CALLS=$tmp/calls
unset FAKE_FAIL FAKE_STATE ORVENDALE_CLI
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH)_' || true)

# A fresh folder to submit from, and no calls recorded.
fresh() {
  rm -rf "$tmp/calls"/* "$tmp/work"
  mkdir -p "$tmp/work"
  cd "$tmp/work"
}
# The recorded sbatch call N, one argument a line.
call() { cat "$tmp/calls/sbatch.$1"; }
has_arg() { grep -qxF -- "$2" "$tmp/calls/sbatch.$1"; }

sweep=(--separator . --threshold 0.1:0.7:4 --death-age 15:45:10 --seed 1:2 --grid 24x24 --steps 30)

# Runs the recorded array's task K (as Slurm runs it: the script with its arguments, its output
# to the log named by --output, with the array's variables) in the folder it was submitted from.
run_task() {
  local n=$1 k=$2 id output
  id=$((4711 + n))
  output=$(sed -n 's/^--output=//p' "$tmp/calls/sbatch.$n")
  mapfile -t job < <(sed -n '/^--run-task$/,$p' "$tmp/calls/sbatch.$n")
  SLURM_ARRAY_JOB_ID=$id SLURM_ARRAY_TASK_ID=$k SLURM_JOB_ID=$((id + 1000 + k)) \
    timeout 60 "$sweep_script" "${job[@]}" >> "${output//%a/$k}" 2>&1
}
run_merge() {
  local n=$1 output
  output=$(sed -n 's/^--output=//p' "$tmp/calls/sbatch.$n")
  mapfile -t job < <(sed -n '/^--run-merge$/,$p' "$tmp/calls/sbatch.$n")
  SLURM_JOB_ID=$((4711 + n)) timeout 60 "$sweep_script" "${job[@]}" >> "$output" 2>&1
}

# ---- 1. Refused before anything is submitted or written: exit 2, one line on stderr.
refusals=(
  "no sbatch on the PATH|sbatch is not on the PATH|NOSBATCH|--tasks 4 -- ${sweep[*]} --summary s.csv"
  "an unknown option of the script|unknown option '--bogus'||--bogus --tasks 4 -- ${sweep[*]} --summary s.csv"
  "an unknown option of the sweep|Unknown option 'bogus'||--tasks 4 -- ${sweep[*]} --bogus --summary s.csv"
  "--heatmap with --design|--heatmap needs values for thresholds and death ages, not --design||--tasks 2 -- --separator . --design design.csv --summary s.csv --heatmap h.png"
  "a Slurm pattern in a run's name|holds a Slurm pattern||--tasks 4 -- ${sweep[*]} --png run%a-{run}.png --summary s.csv"
  "a Slurm pattern in the summary's name|holds a Slurm pattern||--tasks 4 -- ${sweep[*]} --summary s%j.csv"
  "a Slurm pattern in the shards' folder|holds a Slurm pattern||--shards sh%A --tasks 4 -- ${sweep[*]} --summary s.csv"
  "a folder named by the run that is not there|cannot write runs/01/p.png||--tasks 4 -- ${sweep[*]} --png runs/{run}/p.png --summary s.csv"
  "--resume among the sweep's options|--resume is set for each task||--tasks 4 -- ${sweep[*]} --resume --summary s.csv"
  "more tasks than runs|--tasks 40 is more than the sweep's 32 runs||--tasks 40 -- ${sweep[*]} --summary s.csv"
  "--tasks-only beyond the tasks|--tasks-only 3-5 is not a range of the tasks 1-4||--tasks 4 --tasks-only 1,3-5 -- ${sweep[*]} --summary s.csv"
  "a % and digits in the summary's name|--summary 's%5.csv' holds a Slurm pattern||--tasks 4 -- ${sweep[*]} --summary s%5.csv"
  "a backslash in the shards' folder|holds a backslash||--shards sh\\x --tasks 4 -- ${sweep[*]} --summary s.csv"
  "a Slurm pattern in a movie's name|--movie 'movies/m%a{run}.gif' holds a Slurm pattern||--tasks 4 -- ${sweep[*]} --movie movies/m%a{run}.gif --summary s.csv"
  "a task's command the whole sweep passes: random without a seed|--random on with --shard needs --seed||--tasks 2 -- --separator . --random on --threshold 0.1:0.7:4 --death-age 15:45:10 --steps 5 --png runs/p{run}.png --summary s.csv"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r what message mode args <<< "$row"
  fresh
  printf 'threshold,death_age\n0.3,20\n0.5,30\n' > design.csv
  read -ra argv <<< "$args"
  if [ "$mode" = NOSBATCH ]; then
    # Only bash itself: the check for sbatch comes before any other tool is needed.
    mkdir "$tmp/nosbatch" 2>/dev/null || true
    ln -sf "$(command -v bash)" "$tmp/nosbatch/bash"
    status=0; PATH=$tmp/nosbatch bash "$sweep_script" --cli "$cli" "${argv[@]}" > stdout 2> stderr || status=$?
  else
    status=0; "$sweep_script" --cli "$cli" "${argv[@]}" > stdout 2> stderr || status=$?
  fi
  leftovers=$(find . -mindepth 1 -maxdepth 1 ! -name stdout ! -name stderr ! -name design.csv)
  if [ "$status" != 2 ] || [ "$(wc -l < stderr)" != 1 ] || ! grep -qF -- "$message" stderr; then
    fail "$what: status $status, stderr: $(cat stderr)"
  elif [ -n "$(ls "$tmp/calls")" ] || [ -n "$leftovers" ]; then
    fail "$what: refused, yet called $(ls "$tmp/calls") or wrote $leftovers"
  else
    pass "$what: $(cat stderr)"
  fi
done

# ---- 2. The guide's example as written (no folders made first): the folders are made, both jobs
# submitted with their own options, the ids printed machine-readably; the record refuses a second
# submission; the tasks and the merge, run as Slurm runs them, give the one-process sweep's files.
fresh
status=0
"$sweep_script" --cli "$cli" --tasks 4 --throttle 2 --partition short --account lab --time 00:10:00 --mem 1G \
  --mail-type END --mail-user me@example.org --sbatch=--cpus-per-task=2 \
  --merge-time 00:05:00 --merge-mem 4G --merge-sbatch=--qos=merge --parsable -- \
  "${sweep[@]}" --png 'runs/run{run}.png' --summary out/sweep.csv --heatmap out/heat.png > stdout 2> stderr || status=$?
if [ "$status" != 0 ] || [ "$(cat stdout)" != "array=4711 merge=4712" ]; then
  fail "submission: status $status, stdout '$(cat stdout)', stderr $(cat stderr)"
else
  pass "submission prints 'array=4711 merge=4712'"
fi
[ -d runs ] && [ -d out/sweep.shards ] && pass "the runs' and the shards' folders are made" || fail "folders not made: $(ls -R)"
missing=""
for a in --array=1-4%2 --partition=short --account=lab --time=00:10:00 --mem=1G --mail-type=END \
         --mail-user=me@example.org --cpus-per-task=2 --requeue --signal=B:USR1@60; do
  has_arg 0 "$a" || missing+=" $a"
done
for a in --dependency=afterany:4711 --partition=short --account=lab --time=00:05:00 --mem=4G --qos=merge \
         --mail-type=END --mail-user=me@example.org; do
  has_arg 1 "$a" || missing+=" merge:$a"
done
for a in --time=00:10:00 --mem=1G --cpus-per-task=2 --array=1-4%2; do
  has_arg 1 "$a" && missing+=" (merge has $a)"
done
[ -z "$missing" ] && pass "the array's and the merge's options go each to its own job" ||
  fail "sbatch options:$missing"$'\n'"$(call 0)"$'\n'"---"$'\n'"$(call 1)"
by_hand=out/sweep.shards/merge-by-hand
[ -x "$by_hand" ] && grep -qF 'shard-{1..4}.csv' "$by_hand" && pass "merge-by-hand names the shards by a brace range" ||
  fail "merge-by-hand: $(cat "$by_hand" 2>/dev/null)"

status=0; "$sweep_script" --cli "$cli" --tasks 4 -- "${sweep[@]}" --png 'runs/run{run}.png' \
  --summary out/sweep.csv --heatmap out/heat.png > stdout 2> stderr || status=$?
[ "$status" = 2 ] && grep -q 'records a submission of this sweep already (array=4711 merge=4712' stderr &&
  [ ! -e "$tmp/calls/sbatch.2" ] && pass "a second submission is refused: $(cat stderr)" ||
  fail "second submission: status $status, $(cat stderr)"

# Tasks 1, 2 and 4 run; task 3 does not (its node was lost): the merge names what is missing and
# the command that finishes the sweep, which reruns task 3 alone and merges again.
for k in 1 2 4; do run_task 0 "$k" || fail "task $k failed: $(cat out/sweep.shards/task-$k.log)"; done
status=0; run_merge 1 || status=$?
log=out/sweep.shards/merge.log
if [ "$status" = 1 ] && grep -q 'shard 3 (runs 17-24): no summary' "$log" &&
   grep -q "to finish the sweep: bash .*/out/sweep.shards/resubmit --tasks-only 3$" "$log"; then
  pass "the merge's log names the missing runs, shard and command"
else
  fail "merge with a shard missing: status $status, log: $(cat "$log")"
fi
finish=$(sed -n 's/^to finish the sweep: //p' "$log")
# While task 3 of the array is in the queue still, rerunning it is refused.
echo "4711 3" > "$tmp/calls/queue"
status=0; eval "$finish" > stdout 2> stderr || status=$?
[ "$status" = 2 ] && grep -q 'tasks of this sweep are in the queue still: 4711_3' stderr && [ ! -e "$tmp/calls/sbatch.2" ] &&
  pass "a task in the queue still is not rerun" || fail "rerun of a queued task: status $status, $(cat stderr)"
rm "$tmp/calls/queue"
status=0; eval "$finish" > stdout 2> stderr || status=$?   # the line as a user pastes it
if [ "$status" = 0 ] && has_arg 2 --array=3%2 && has_arg 3 --dependency=afterany:4713; then
  pass "resubmit --tasks-only 3 submits task 3 alone and a new merge"
else
  fail "resubmit: status $status, $(cat stdout stderr; ls "$tmp/calls")"
fi
run_task 2 3 || fail "task 3 failed: $(cat out/sweep.shards/task-3.log)"
run_merge 3 || fail "the merge failed: $(cat "$log")"
mkdir -p one/runs
(cd one && "$cli" "${sweep[@]}" --png 'runs/run{run}.png' --summary sweep.csv --heatmap heat.png --quiet) ||
  fail "the sweep in one process failed"
if cmp -s one/sweep.csv out/sweep.csv && cmp -s one/heat.png out/heat.png && diff -r one/runs runs > /dev/null; then
  pass "merged summary, heat map and pictures are the one-process sweep's"
else
  fail "the merged files differ from the one-process sweep's"
fi

# The guide's example, as written, in a folder of its own: it makes the runs' folder and prints
# what the guide shows (with this folder for the user's).
fresh
example=$(sed -n '/^\$ scripts\/slurm-sweep/,/^```/p' "$page" | grep -v '^```')
command=$(sed -n 's/^\$ //p; /^    /p' <<< "$example")
shown=$(grep -v '^\$\|^    ' <<< "$example" | sed "s|/home/me|$PWD|g")
[ -n "$command" ] || fail "no slurm-sweep example in $page"
status=0; bash -c "${command/scripts\/slurm-sweep/\"\$0\"}" "$sweep_script" > stdout 2> stderr || status=$?
if [ "$status" = 0 ] && [ -d runs ] && [ "$(cat stdout)" = "$shown" ]; then
  pass "the guide's example runs as written"
else
  fail "the guide's example: status $status, $(cat stderr)"$'\n'"printed: $(cat stdout)"$'\n'"guide: $shown"
fi

# Runs the model refuses (death age 0) fail their task, whose log says so; the merge runs all the
# same and keeps them as failed runs.
fresh
"$sweep_script" --cli "$cli" --tasks 2 --parsable -- --separator . --threshold 0.3:0.5:2 --death-age 0 --death-age 20 \
  --steps 3 --grid 12x12 --summary s.csv > stdout 2> stderr || fail "a sweep of refused runs: $(cat stderr)"
status=0; run_task 0 1 || status=$?; run_task 0 2 || true
run_merge 1 || fail "the merge of a sweep of failed runs failed: $(cat s.shards/merge.log)"
if [ "$status" = 1 ] && grep -q 'run 1: Floating point division by zero' s.shards/task-1.log &&
   grep -q 'runs failed (the lines above say why)' s.shards/task-1.log && [ "$(grep -c ',Floating point division by zero.,' s.csv)" = 2 ]; then
  pass "refused runs fail their task with the reason in its log, and the merge keeps them"
else
  fail "refused runs: task status $status, $(cat s.shards/task-1.log; cat s.csv)"
fi

# ---- 3. Tasks chosen by number, and a merge job sbatch refuses: the array is cancelled.
fresh
status=0; "$sweep_script" --cli "$cli" --tasks 8 --tasks-only 7-8,3,2 --parsable -- "${sweep[@]}" --summary s.csv > stdout 2> stderr ||
  status=$?
[ "$status" = 0 ] && has_arg 0 --array=2-3,7-8 && grep -qF 'shard-{1..8}.csv' s.shards/merge-by-hand &&
  pass "--tasks-only 7-8,3,2 submits --array=2-3,7-8 and merges all 8 shards" || fail "--tasks-only: status $status, $(cat stderr)"
fresh
status=0; FAKE_FAIL=merge "$sweep_script" --cli "$cli" --tasks 4 -- "${sweep[@]}" --summary s.csv > stdout 2> stderr || status=$?
if [ "$status" = 1 ] && [ "$(cat "$tmp/calls/scancel" 2>/dev/null)" = 4711 ] && grep -q 'array job 4711 cancelled' stderr &&
   [ ! -e s.shards/submitted ]; then
  pass "a refused merge job cancels the array: $(tail -n 1 stderr)"
else
  fail "refused merge: status $status, scancel '$(cat "$tmp/calls/scancel" 2>/dev/null)', $(cat stderr)"
fi
fresh
status=0; FAKE_FAIL=array "$sweep_script" --cli "$cli" --tasks 4 -- "${sweep[@]}" --summary s.csv > stdout 2> stderr || status=$?
[ "$status" = 1 ] && [ ! -e "$tmp/calls/sbatch.1" ] && [ ! -e s.shards/submitted ] &&
  pass "a refused array submits no merge: $(tail -n 1 stderr)" || fail "refused array: status $status, $(cat stderr)"

# ---- 4. Signals inside a task. A stand-in for the program counts the SIGTERMs it gets and ends
# as the program does after one (status 143); with a file "progress" it records a run in the
# shard's summary first. Slurm's own SIGTERM reaches every process of the task: the program must
# get it once, the task must not requeue itself, and its log says what comes next as the job's
# state tells it (requeued: nothing to do; out of time or cancelled: the command that reruns it).
# The time-limit warning (SIGUSR1, to the task's shell alone) becomes one SIGTERM to the program;
# then the task continues its shard as a new job that the merge job waits for, or, where it
# cannot (no record of the submission), requeues itself; a task that finished no run continues
# nothing, and says why.
fresh
cat > counter <<'EOF'
#!/usr/bin/env bash
trap 'terms=$((terms + 1)); echo "$terms" > terms' TERM
terms=0; : > started
[ -e progress ] && printf 'run\n1\n' >> shards/shard-3.csv
for ((i = 0; i < 200; i++)); do [ -e finish ] && break; sleep 0.05; done
[ "$terms" -gt 0 ] && exit 143 || exit 0
EOF
chmod +x counter
mkdir shards
resubmit="to rerun it: bash $PWD/shards/resubmit --tasks-only 3"
# While a job ends Slurm shows it COMPLETING whatever the cause; a requeue has counted a restart.
# case | signal | job state/restarts | progress | record | status | SIGTERMs | scontrol | a line of the log | no line with
signal_cases=(
  "requeued by Slurm|TERM-all|PENDING/1|1|0|143|1||was requeued by Slurm (preempted or requeued): it runs again by itself and resumes|to rerun it"
  "requeued, seen completing|TERM-all|COMPLETING/1|1|0|143|1||was requeued by Slurm (preempted or requeued): it runs again by itself and resumes|to rerun it"
  "cancelled|TERM-all|CANCELLED/0|1|0|143|1||was cancelled|Slurm requeues"
  "cancelled, seen completing|TERM-all|COMPLETING/0|1|0|143|1||was stopped and not requeued (cancelled, or its node was lost)|requeued by Slurm"
  "out of time|TERM-all|TIMEOUT/0|1|0|143|1||reached its time limit: nothing requeues it; give --time more|Slurm requeues"
  "warned, no record|USR1|RUNNING/0|1|0|143|1|requeue 90_3|requeueing task 90_3|rerun"
  "warned, with a record|USR1|RUNNING/0|1|1|0|1|update JobId=91 Dependency=afterany:90,afterany:4711|task 4711_3 continues shard 3 now|rerun"
  "warned, no run finished|USR1|RUNNING/0|0|1|143|1||the run is longer than the time limit allows: give --time more ($resubmit --time LONGER)|continues"
)
for row in "${signal_cases[@]}"; do
  IFS='|' read -r what signal state progress record want_status want_terms want_scontrol want_line unwanted <<< "$row"
  rm -rf started finish terms progress "$tmp/calls/scontrol" "$tmp/calls"/sbatch.* shards/*
  [ "$progress" = 1 ] && : > progress
  if [ "$record" = 1 ]; then
    printf '%s\0' --parsable --array=1-4%2 --time=10 "$sweep_script" --run-task "$PWD/counter" "$PWD/shards" 4 auto > shards/task-sbatch
    echo "array=90 merge=91 tasks=1-4 of 4 submitted=2026-01-01T00:00:00Z" > shards/submitted
  fi
  FAKE_STATE=${state%/*} FAKE_RESTARTS=${state#*/} SLURM_ARRAY_JOB_ID=90 SLURM_ARRAY_TASK_ID=3 setsid "$sweep_script" --run-task "$PWD/counter" "$PWD/shards" 4 auto \
    > task.log 2>&1 &
  task=$!; children+=("$task")
  for ((i = 0; i < 100; i++)); do [ -e started ] && break; sleep 0.05; done
  if [ "$signal" = TERM-all ]; then kill -TERM -- "-$task"; else kill -USR1 "$task"; fi
  sleep 0.5; touch finish
  wait "$task" && status=0 || status=$?
  terms=$(cat terms 2>/dev/null || echo 0)
  requeued=$(cat "$tmp/calls/scontrol" 2>/dev/null || true)
  problems=""
  [ "$status" = "$want_status" ] || problems+=" status $status"
  [ "$terms" = "$want_terms" ] || problems+=" $terms SIGTERMs"
  [ "$requeued" = "$want_scontrol" ] || problems+=" scontrol '$requeued'"
  grep -qF -- "$want_line" task.log || problems+=" no line '$want_line'"
  ! grep -qF -- "$unwanted" task.log || problems+=" a line with '$unwanted'"
  case $what in
    "warned, with a record")
      has_arg 0 --array=3 && has_arg 0 --time=10 && ! has_arg 0 --array=1-4%2 &&
        grep -q '^array=4711 merge=91 tasks=3 of 4 .*continues=90_3$' shards/submitted || problems+=" no continuation recorded" ;;
    "warned, no run finished")
      [ ! -e "$tmp/calls/sbatch.0" ] && grep -qF -- "$want_line" shards/task-3.stalled || problems+=" a continuation, or no note for the merge" ;;
  esac
  [ -z "$problems" ] && pass "a task $what: $want_line" || fail "a task $what:$problems: $(cat task.log)"
done

# ---- 5. The merge job's log: the shards that hold the runs merge finds missing, by the slices
# the program gave each task (under --ci-target, slices of cells whose seeds stop early), and the
# command that finishes the sweep, or the merge again when no shard lacks runs. merge-by-hand is a
# stand-in that says what the merge says.
# case | merge's line | shards with a summary (K:rows) | stalled shard | lines of the log (;-separated)
merge_cases=(
  "a shard without summary|cannot read shard-2.csv.json|1:10 3:10||shard 2 (runs 11-20): no summary; its log: task-2.log;to finish the sweep: bash RESUBMIT --tasks-only 2"
  "runs missing in two shards|27 of 30 runs: missing runs 10, 21-22|1:9 2:10 3:8||shard 1 (runs 1-10): 9 runs recorded, runs 10 missing; its log: task-1.log;shard 3 (runs 21-30): 8 runs recorded, runs 21-22 missing;to finish the sweep: bash RESUBMIT --tasks-only 1,3"
  "a shard that finished no run|20 of 30 runs: missing runs 11-20|1:10 2:0 3:10|2|task 4711_2 finished no run;to finish the sweep: bash RESUBMIT --tasks-only 2 --time LONGER"
  "doubled runs: nothing to rerun|31 of 30 runs: doubled runs 4|1:11 2:10 3:10||to merge again: bash MERGE"
)
for row in "${merge_cases[@]}"; do
  IFS='|' read -r what said present stalled wanted <<< "$row"
  fresh
  mkdir sh
  printf '1 1 10\n2 11 20\n3 21 30\n' > sh/ranges
  printf '#!/usr/bin/env bash\necho "orvendale-cli merge: %s" >&2\nexit 1\n' "$said" > sh/merge-by-hand
  for entry in $present; do
    { echo header; for ((r = 0; r < ${entry#*:}; r++)); do echo row; done; } > "sh/shard-${entry%%:*}.csv"
  done
  [ -z "$stalled" ] || echo "task 4711_$stalled finished no run of shard $stalled before its time limit" > "sh/task-$stalled.stalled"
  status=0; SLURM_JOB_ID=4712 timeout 30 "$sweep_script" --run-merge "$PWD/sh" 3 30 > merge.log 2>&1 || status=$?
  problems=""
  [ "$status" = 1 ] || problems+=" status $status"
  IFS=';' read -ra lines <<< "$wanted"
  for line in "${lines[@]}"; do
    line=${line//RESUBMIT/$PWD/sh/resubmit}; line=${line//MERGE/$PWD/sh/merge-by-hand}
    grep -qF -- "$line" merge.log || problems+=" no line '$line'"
  done
  [ -z "$problems" ] && pass "the merge's log, $what" || fail "the merge's log, $what:$problems: $(cat merge.log)"
done

# ---- 6. A --ci-target sweep (its shards are slices of cells, and its tasks need the measure that
# the merge's pictures take too), submitted, run task by task and merged: the one-process sweep's
# files. A shard whose task never ran is named with the runs of the cells the program gave it,
# and the command of the merge's log finishes the sweep.
fresh
ci=(--separator . --random on --threshold 0.2:0.6:3 --death-age 10:30:10 --seed 5 --grid 20x20 --steps 20
    --ci-target 2 --max-seeds 20)
status=0; "$sweep_script" --cli "$cli" --tasks 3 --parsable -- "${ci[@]}" --summary s.csv --heatmap-data cells.csv \
  > stdout 2> stderr || status=$?
if [ "$status" != 0 ]; then
  fail "a --ci-target sweep refused: $(cat stderr)"
else
  has_arg 0 --measure && has_arg 0 developed && ! has_arg 0 --heatmap-data && ! has_arg 1 --measure ||
    fail "--ci-target's task has no --measure, or the merge's pictures went to the task: $(call 0)"
  [ "$(cat s.shards/ranges)" = $'1 1 60\n2 61 120\n3 121 180' ] && pass "--ci-target: each task's slice of cells, from the program" ||
    fail "--ci-target ranges: $(cat s.shards/ranges)"
  run_task 0 1 || fail "--ci-target task 1: $(cat s.shards/task-1.log)"
  run_task 0 3 || fail "--ci-target task 3: $(cat s.shards/task-3.log)"
  status=0; run_merge 1 || status=$?
  grep -q '^shard 2 (runs 61-120): no summary; its log: task-2.log$' s.shards/merge.log &&
    grep -q 'to finish the sweep: bash .*/s.shards/resubmit --tasks-only 2$' s.shards/merge.log ||
    fail "--ci-target merge with shard 2 missing: $(cat s.shards/merge.log)"
  eval "$(sed -n 's/^to finish the sweep: //p' s.shards/merge.log)" > stdout 2> stderr ||
    fail "--ci-target: the command of the merge's log failed: $(cat stderr)"
  run_task 2 2 || fail "--ci-target task 2: $(cat s.shards/task-2.log)"
  run_merge 3 || fail "--ci-target merge failed: $(cat s.shards/merge.log)"
  mkdir one
  (cd one && "$cli" "${ci[@]}" --summary s.csv --heatmap-data cells.csv --quiet) || fail "--ci-target in one process failed"
  cmp -s one/s.csv s.csv && cmp -s one/cells.csv cells.csv &&
    pass "--ci-target: the merged summary and heat-map data are the one-process sweep's" ||
    fail "--ci-target: merged files differ: $(diff one/s.csv s.csv | head -5)"
fi

# ---- 7. Outputs and submissions: --movie's folder is made (the outputs come from the program's
# --list-outputs); a second submission of the same summary into another shards' folder is refused;
# a --tasks-only rerun while the array runs makes its merge wait for the array and cancels the
# merge job waiting, which would find the running tasks' runs missing; a refused submission
# leaves no folder, merge-by-hand or resubmit.
fresh
status=0; "$sweep_script" --cli "$cli" --tasks 2 --parsable -- "${sweep[@]}" --movie 'movies/m{run}.gif' --summary s.csv \
  > stdout 2> stderr || status=$?
[ "$status" = 0 ] && [ -d movies ] && pass "--movie's folder is made" || fail "--movie: status $status, $(cat stderr; ls)"
status=0; "$sweep_script" --cli "$cli" --tasks 2 --shards other -- "${sweep[@]}" --movie 'movies/m{run}.gif' --summary s.csv \
  > stdout 2> stderr || status=$?
[ "$status" = 2 ] && grep -q "s.csv is written by a submission with its shards in $PWD/s.shards already" stderr &&
  [ ! -e other ] && [ ! -e "$tmp/calls/sbatch.2" ] && pass "the same summary from another shards' folder is refused" ||
  fail "another shards' folder: status $status, $(cat stderr)"
echo "4711 1" > "$tmp/calls/queue"; echo 4712 > "$tmp/calls/queue-merge"
status=0; bash s.shards/resubmit --tasks-only 2 > stdout 2> stderr || status=$?
rm -f "$tmp/calls/queue" "$tmp/calls/queue-merge"
[ "$status" = 0 ] && has_arg 3 --dependency=afterany:4713:4711 && [ "$(cat "$tmp/calls/scancel" 2>/dev/null)" = 4712 ] &&
  grep -q 'it stands in for the merge job 4712 of the earlier submission, cancelled' stdout &&
  pass "--tasks-only while the array runs: the new merge waits for it, the old one is cancelled" ||
  fail "--tasks-only while the array runs: status $status, $(cat stdout stderr "$tmp/calls/scancel" 2>/dev/null; call 3)"
fresh
status=0; FAKE_FAIL=array "$sweep_script" --cli "$cli" --tasks 2 -- "${sweep[@]}" --png 'runs/p{run}.png' --summary s.csv \
  > stdout 2> stderr || status=$?
left=$(find . -mindepth 1 ! -name stdout ! -name stderr)
[ "$status" = 1 ] && [ -z "$left" ] && pass "a refused submission leaves nothing behind" ||
  fail "refused submission: status $status, left: $left"

echo "$failures failed"
[ "$failures" = 0 ]
