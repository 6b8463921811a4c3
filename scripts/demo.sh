#!/usr/bin/env bash
# Sets up the machine, builds the release build and runs the main job: the query-worker's launch
# contract against d5-sim, the stand-in for the D5 command-line tool, shown step by step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target query-worker d5-sim >/dev/null

worker="$PWD/build/release/worker/frame/query-worker"
sim="$(realpath build/release/tools/d5-sim/d5-sim)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export D5SIM_LOG="$scratch/d5-sim.log"
request=0123456789abcdef0123456789abcdef

bold=$'\e[1m'; dim=$'\e[2m'; plain=$'\e[0m'
[[ -t 1 ]] || { bold=; dim=; plain=; }
section() { printf '\n%s== %s%s\n' "$bold" "$1" "$plain"; }
step() { printf '\n%s-- %s%s\n' "$bold" "$1" "$plain"; }

section "The D5 CLI stand-in answers the runs of its contract"
workflow="$scratch/workflow.json"
cat >"$workflow" <<'JSON'
{"workflowVersion":"1.0","operations":[
 {"id":"camera","type":"lite.camera.read.state","target":{"kind":"camera"},"params":{}},
 {"id":"viewport","type":"lite.viewport.read.metrics","target":{"kind":"viewport"},"params":{}},
 {"id":"model","type":"su.model.info.read","target":{"kind":"model"},"params":{}}]}
JSON
show_run() {
  local filter=$1; shift
  printf '%s$ d5-sim %s%s\n' "$dim" "$*" "$plain"
  "$sim" "$@" | jq -c "$filter"
}
show_run '{ok, version}' --version --json
show_run '{ok, online: {ok: .online.ok, checks: [.online.checks[] | "\(.target): \(.status)"], host: .online.host}, contract: .contractSet.digest}' \
  --host-pid $$ doctor --online --target all --timeout-ms 5000 --json
show_run '{ok, operation, contract: .contractSet.digest}' help operation su.model.info.read --json
show_run '{ok}' workflow validate --file "$workflow" --json
show_run '{ok, segments: [.plan.segments[] | "\(.id) \(.type) \(.risk)"], risk: .plan.risk.overall, planDigest: .plan.planDigest}' \
  workflow plan --file "$workflow" --json
show_run '{ok, segments: [.execution.segments[] | "\(.id): \(.status)"],
           presentRect: .execution.segments[1].result.operations[0].readBack.value.presentRect,
           model: .execution.segments[2].result.metadata.modelContext.final}' \
  --host-pid $$ workflow execute --file "$workflow" --timeout-ms 5000 --json --details
printf '%sinvocation log (D5SIM_LOG):%s\n' "$dim" "$plain"
jq -c '{n, kind, call, pid, args: (.args | join(" ") | if length > 60 then .[0:60] + "…" else . end)}' "$D5SIM_LOG"

section "The query-worker's launch contract"
job="$scratch/job"
mkdir -m 700 "$job"

# Runs the worker as a direct child of this shell, which so plays the launching SketchUp ($$).
launch() {
  local title=$1; shift
  step "$title"
  rm -f "$job/result.json"
  printf '%s$ query-worker %s%s\n' "$dim" "$*" "$plain"
  local status=0
  "$worker" "$@" 2>"$scratch/stderr" || status=$?
  printf 'exit status %s\n' "$status"
  if [[ -s "$scratch/stderr" ]]; then printf 'stderr: %s' "$(cat "$scratch/stderr")"; echo; fi
  if [[ -f "$job/result.json" ]]; then
    printf 'result.json: '
    jq -c . "$job/result.json"
  else
    echo "no result.json"
  fi
}

launch "four arguments instead of five" check "$sim" "$job" "$request"
launch "a request id in upper case" check "$sim" "$job" 0123456789ABCDEF0123456789ABCDEF $$
chmod 750 "$job"
launch "a job directory the group can read" check "$sim" "$job" "$request" $$
chmod 700 "$job"
launch "a SketchUp PID with a letter in it" check "$sim" "$job" "$request" 12a
launch "a SketchUp PID that is not the worker's parent" check "$sim" "$job" "$request" 1
ln -s "$sim" "$scratch/d5-link"
launch "a CLI path through a symbolic link" check "$scratch/d5-link" "$job" "$request" $$
launch "the mode written with a capital C" Check "$sim" "$job" "$request" $$
launch "the check mode (its query arrives with the D5 query pipeline)" check "$sim" "$job" "$request" $$

step "the job directory afterwards: only the published result, no temporary file"
ls -A "$job"
