#!/usr/bin/env bash
# Sets up the machine, builds the release build and runs the main job: read-only queries of the
# query-worker's check mode against d5-sim, the stand-in for the D5 command-line tool, each result
# shown readably with the CLI runs that made it; then refused answers and the launch contract.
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
job="$scratch/job"

bold=$'\e[1m'; dim=$'\e[2m'; plain=$'\e[0m'
[[ -t 1 ]] || { bold=; dim=; plain=; }
section() { printf '\n%s== %s%s\n' "$bold" "$1" "$plain"; }
step() { printf '\n%s-- %s%s\n' "$bold" "$1" "$plain"; }

# A fresh private job directory, an empty invocation log and the given d5-sim scenario.
fresh() {
  rm -rf "$job" "$D5SIM_LOG"
  mkdir -m 700 "$job"
  if [[ -n "${1:-}" ]]; then
    printf '%s' "$1" >"$scratch/scenario.json"
    export D5SIM_SCENARIO="$scratch/scenario.json"
  else
    unset D5SIM_SCENARIO
  fi
}

# Runs the worker as a direct child of this shell, which so plays the launching SketchUp ($$).
launch() {
  printf '%s$ query-worker %s%s\n' "$dim" "$*" "$plain"
  local status=0
  "$worker" "$@" 2>"$scratch/stderr" || status=$?
  printf 'exit status %s\n' "$status"
  if [[ -s "$scratch/stderr" ]]; then printf 'stderr: %s\n' "$(cat "$scratch/stderr")"; fi
}

# The CLI runs of the last query, with their start relative to the first: the rounds show.
show_runs() {
  printf '%sCLI runs (from the d5-sim invocation log):%s\n' "$dim" "$plain"
  jq -rs '(.[0].start) as $t0 | .[] |
    "  #\(.n)  +\(((.start - $t0) * 1000) | floor | tostring | (" " * (4 - length)) + .) ms  \(.kind)\(if .kind == "help" then " " + .args[2] else "" end)"' \
    "$D5SIM_LOG"
}

show_check_result() {
  jq -r '
    "ok \(.ok), stage \(.stage), readOnly \(.readOnly), request \(.request)",
    "host: SketchUp pid \(.doctor.online.host.hostPid), host id \(.doctor.online.host.hostId), contract \(.doctor.contractSet.digest)",
    "interfaces: \([.doctor.online.checks[] | "\(.target) \(.status)"] | join(", "))",
    "plan \(.plan.plan.planDigest) (risk \(.plan.plan.risk.overall)):",
    (.plan.plan.segments[] | "  segment \(.id): \(.type), \(.risk)\(if .dependsOn then ", after \(.dependsOn | join(" "))" else "" end)"),
    "execution ok \(.execution.execution.ok):",
    (.execution.execution.segments[] | "  \(.id): \(.status) -> \(.result.operations[0] | del(.opId, .id, .type, .success) | tojson | .[0:110])"),
    "timings: \([.timings[] | "\(.operations | length) operations in \(.seconds * 1000 | floor) ms"] | join(", "))",
    "queryDiagnostics: \(.queryDiagnostics | tojson)"' "$job/result.json"
}

show_failure() {
  if [[ ! -f "$job/result.json" ]]; then echo "no result.json"; return; fi
  jq -r '
    "ok \(.ok), stage \(.stage), message \"\(.message)\"",
    "outcome \(.queryDiagnostics.outcome // "-"), timings \(.timings // "-" | tojson)",
    "queryLogDiagnostics: \(.queryLogDiagnostics // "-" | tojson)"' "$job/result.json"
}

section "A read-only query: the check mode with the default operations"
fresh
launch check "$sim" "$job" "$request" $$
show_check_result
show_runs
step "the job directory: one numbered answer per run, the workflow file, the result"
ls -A "$job"

section "The same mode with the plug-in's own operations.json"
fresh
cat >"$job/operations.json" <<'JSON'
[{"id": "face", "type": "su.face.read", "target": {"entityId": 1207}, "dependsOn": ["material"]},
 {"id": "material", "type": "su.material.read", "target": {"name": "Oak Veneer"}, "params": {"withTexture": false}}]
JSON
launch check "$sim" "$job" "$request" $$
show_check_result
show_runs

section "Answers and requests the worker refuses"
refuse() {
  local title=$1 scenario=$2 operations=$3
  step "$title"
  fresh "$scenario"
  if [[ -n "$operations" ]]; then printf '%s' "$operations" >"$job/operations.json"; fi
  launch check "$sim" "$job" "$request" $$
  show_failure
}
refuse "a host bound to another SketchUp process" '{"host": {"hostPid": 1}}' ''
refuse "an interface that is not responsive" \
  '{"host": {"checks": [{"target": "su", "ok": true, "status": "responsive"}, {"target": "su-lite", "ok": true, "status": "responsive"}, {"target": "lite", "ok": true, "status": "starting"}]}}' ''
refuse "a plan under another contract" '{"runs": {"plan": {"merge": {"plan": {"contractSetDigest": "sha256:000000000000"}}}}}' ''
refuse "an execution of another plan" '{"runs": {"execute": {"merge": {"execution": {"plan": {"planDigest": "plan-0"}}}}}}' ''
refuse "a write operation in operations.json" '' '[{"id": "paint", "type": "su.material.apply", "target": {}}]'
refuse "an operation id that is not ASCII" '' '[{"id": "caméra", "type": "lite.camera.read.state", "target": {}}]'
refuse "operations.json that is not JSON" '' '[{"id": "camera",'

section "The launch contract"
fresh
step "four arguments instead of five"
launch check "$sim" "$job" "$request"
step "a request id in upper case"
launch check "$sim" "$job" 0123456789ABCDEF0123456789ABCDEF $$
step "a SketchUp PID that is not the worker's parent"
launch check "$sim" "$job" "$request" 1
show_failure
step "the mode written with a capital C"
launch Check "$sim" "$job" "$request" $$
show_failure

# The whole road of one pick under X: renderer-sim, view-picker, plugin-sim, query-worker and d5-sim.
section "A pick from the key press to result.json"
bash scripts/pick_demo.sh
