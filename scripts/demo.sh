#!/usr/bin/env bash
# Sets up the machine, builds the release build and runs the main job: the worker's side of one
# pick. plugin-sim, the stand-in for the plug-in, plays a "warm_host" request of the query-worker
# against d5-sim, the stand-in for the D5 command-line tool, and prints its timeline; then the same
# road when the renderer is late, changes under the click or the plug-in cancels. A short part
# shows the check mode and the launch contract.
#
# Each part is one function, called in order at the end of this file; a new part is a new function
# and one more line there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The build speaks only when it fails, and then in full.
build_log=$(mktemp)
if ! { cmake --preset release && cmake --build --preset release -j "$(nproc)" --target query-worker d5-sim plugin-sim; } \
  >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

worker="$PWD/build/release/worker/app/query-worker"
sim="$(realpath build/release/tools/d5-sim/d5-sim)"
pluginsim="$PWD/build/release/tools/plugin-sim/plugin-sim"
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

# --- The worker's side of one pick ---------------------------------------------------------------

# One request played by plugin-sim, its timeline printed; the job directory is kept under $scratch
# for a look at the files. A scenario (JSON) for d5-sim is optional.
pick() {
  local scenario=$1; shift
  rm -rf "$scratch/jobs" "$D5SIM_LOG"
  mkdir -p "$scratch/jobs"
  if [[ -n "$scenario" ]]; then
    printf '%s' "$scenario" >"$scratch/scenario.json"
    export D5SIM_SCENARIO="$scratch/scenario.json"
  else
    unset D5SIM_SCENARIO
  fi
  printf '%s$ plugin-sim %s%s\n' "$dim" "$*" "$plain"
  "$pluginsim" --worker "$worker" --cli "$sim" --tmpdir "$scratch/jobs" --keep "$@" || true
}

# The last request's job directory.
picked_job() { find "$scratch/jobs" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

show_pick_documents() {
  local dir
  dir="$(picked_job)"
  printf '%sthe anchor (snapshot.json) and the result (result.json):%s\n' "$dim" "$plain"
  jq -r '"  anchor: camera at \(.snapshot.camera.position | tojson), fov \(.snapshot.camera.fovDegrees), drawable \(.snapshot.metrics.drawableClientSize | tojson), rect \(.snapshot.metrics.presentRect | tojson), model \(.snapshot.model | tojson)"' \
    "$dir/snapshot.json"
  jq -r '"  result: ok \(.ok), hostHit \(.hostHit), click \(.click | tojson), same look as the anchor: \(.snapshot == $anchor[0].snapshot)",
    "  phases read: \([.queryDiagnostics.reads[] | .phase] | join(", ")), outcome \(.queryDiagnostics.outcome)"' \
    --slurpfile anchor "$dir/snapshot.json" "$dir/result.json"
  printf '%sCLI runs (from the d5-sim invocation log):%s ' "$dim" "$plain"
  jq -rs '[.[] | .kind] | join(" ")' "$D5SIM_LOG"
}

show_pick_failure() {
  local dir
  dir="$(picked_job)"
  jq -r '"  result.json: message \"\(.message)\", phase \(.queryDiagnostics.phase), outcome \(.queryDiagnostics.outcome)",
    "  log diagnostics\(if (.queryDiagnostics.phase | test("^(before|after)_click$")) and .queryDiagnostics.outcome != "cancelled" then " (also sent to the system log)" else "" end): \(.queryLogDiagnostics | tojson)"' "$dir/result.json"
  if [[ -f "$dir/snapshot.json" ]]; then echo "  snapshot.json stays beside it"; fi
}

part_pick() {
  section "The worker's side of one pick: a warm_host request, played by plugin-sim"
  echo "The plug-in starts the worker when the user presses I; the worker warms the host and the plan,"
  echo "says so in warm-ready.json and waits for begin.json; then it takes the anchor, waits for the"
  echo "click and takes a second look that must match the anchor."
  pick "" --click '{"point": {"x": 412.5, "y": 300}, "clientSize": {"width": 800, "height": 450}}' warm_host
  show_pick_documents

  step "a renderer that shows its picture area only from the third look: the anchor waits for it"
  pick '{"runs": {"execute": {"renderer": {"metrics": {"hasPresentRect": false}}}, "execute#3+": {"renderer": {"metrics": {"hasPresentRect": true}}}}}' warm_host
  step "the camera turns between the anchor and the click: the pick fails after the click"
  pick '{"runs": {"execute#2": {"renderer": {"camera": {"fovDegrees": 50.0}}}}}' warm_host
  show_pick_failure
  step "the plug-in cancels while the worker waits for the click"
  pick "" --sigterm-at snapshot warm_host
  show_pick_failure
  step "a click.json for another request"
  pick "" --corrupt click=wrong-request capture_host
  show_pick_failure
}

# --- The check mode and the launch contract -------------------------------------------------------

# One check run that the worker refuses, with its failure document.
refuse() {
  local title=$1 scenario=$2 operations=$3
  step "$title"
  fresh "$scenario"
  if [[ -n "$operations" ]]; then printf '%s' "$operations" >"$job/operations.json"; fi
  launch check "$sim" "$job" "$request" $$
  show_failure
}

part_check() {
  section "A read-only query: the check mode with the default operations"
  fresh
  launch check "$sim" "$job" "$request" $$
  show_check_result
  show_runs

  section "Answers and requests the worker refuses"
  refuse "a host bound to another SketchUp process" '{"host": {"hostPid": 1}}' ''
  refuse "an execution of another plan" '{"runs": {"execute": {"merge": {"execution": {"plan": {"planDigest": "plan-0"}}}}}}' ''
  refuse "a write operation in operations.json" '' '[{"id": "paint", "type": "su.material.apply", "target": {}}]'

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
}

# The whole road of one pick under X: renderer-sim, view-picker, plugin-sim, query-worker and d5-sim.
part_whole_road() {
  section "A pick from the key press to result.json, on an X server"
  bash scripts/pick_demo.sh
}

# The panel kept in front in a real GTK host: host-sim with the shipped frontkeeper, renderer-sim.
part_panel() {
  section "The panel kept in front of the renderer, in a GTK host on an X server"
  bash scripts/panel_demo.sh
}

main() {
  part_pick
  part_check
  part_whole_road
  part_panel
}

main
