#!/usr/bin/env bash
# Sets up the machine, builds the release build and runs the whole suite in it, then the concurrent
# parts under ThreadSanitizer, the host's libraries on AppKit (GNUstep), the installed tree, the same
# suite in the sanitizer build (clang, ASan + UBSan) and the fuzz targets briefly. Prints the time
# of each phase at the end.
#
# The tests mostly wait on X servers and child processes, so the builds after the first run beside
# them, at the lowest priority: a test that asks for a processor gets it. The cases that bound a
# time (label "timed") run after the rest of their build's suite, one at a time; in the sanitizer
# build, the last, the rest and then the fuzz targets run beside them at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Cases that wait most of their time, on X servers of their own; the processor-bound ones just
# share the processors.
wide=$((4 * jobs))
status=0
logs=build/logs
mkdir -p "$logs"
rm -f "$logs"/*.done

phases=()
# Notes the phase $1 that ran from $2 to $3 (seconds since the start).
phase() {
  phases+=("$(printf '%-18s %5d s %7d s' "$1" $(($3 - $2)) "$2")")
}
# Notes the phase $1 that started at $2 and ends now.
phase_done() { phase "$1" "$2" "$SECONDS"; }

# Runs a command in the background in a process group of its own, so that an early exit stops what
# it started too.
groups=()
in_background() {
  set -m
  "$@" &
  groups+=("-$!")
  set +m
}
trap '((${#groups[@]} == 0)) || kill -- "${groups[@]}" 2>/dev/null || true' EXIT

# Configures and builds a preset; the targets are the build preset's unless given.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" ${1:+--target "$@"}
}

# The builds that run beside the tests, one after another at the lowest priority, each into its
# log; each argument is a preset and its targets. Each leaves "<status> <start> <end>" in
# $logs/<preset>.done.
background_builds() {
  renice -n 19 -p "$BASHPID" >/dev/null
  local spec
  for spec in "$@"; do
    local -a words
    read -ra words <<<"$spec"
    local start=$SECONDS
    local built=0
    build "${words[@]}" >"$logs/build-${words[0]}.log" 2>&1 || built=$?
    echo "$built $start $SECONDS" >"$logs/${words[0]}.done"
  done
}

# Waits for a background build; fails, with its log's end, when it did.
await_build() {
  local preset=$1
  until [[ -s $logs/$preset.done ]]; do sleep 1; done
  local built start end
  read -r built start end <"$logs/$preset.done"
  phase "build $preset" "$start" "$end"
  if ((built != 0)); then
    echo "== build: $preset failed"
    tail -n 60 "$logs/build-$preset.log"
    return 1
  fi
}

# One build's untimed cases, many at once, and its timed ones, alone. Further arguments (a label to
# keep) narrow them.
run_untimed() { ctest --preset "$1" -j "$wide" --timeout 600 -LE timed "${@:2}" || status=1; }
run_timed() { ctest --preset "$1" -j 1 --timeout 600 -L timed "${@:2}" || status=1; }

# Runs one build's tests: the untimed cases, then the timed ones.
run_tests() {
  local start=$SECONDS
  echo "== test: $1"
  run_untimed "$@"
  echo "== test: $1, timed"
  run_timed "$@"
  phase_done "test $1" "$start"
}

bash scripts/setup.sh
phase_done "setup" 0

start=$SECONDS
echo "== build: release"
build release
phase_done "build release" "$start"

# The ThreadSanitizer build compiles the tests of the concurrent parts, nothing else; the AppKit
# build, the host's libraries on GNUstep with what their tests need; the sanitizer build, the test
# programs, what they run and the fuzz targets. The sanitizer build, the longest, comes last: the
# ThreadSanitizer and AppKit tests and the installed tree's check run while it is built.
echo "== building beside the tests: tsan, appkit, sanitize (logs in $logs)"
in_background background_builds "tsan tsan_tests" "appkit" "sanitize test_programs fuzz_targets"
builder=$!

run_tests release

# The concurrent CLI runs also go through ThreadSanitizer; only tests labelled "tsan" are built.
if await_build tsan; then run_tests tsan -L tsan; else status=1; fi

# The host's libraries on AppKit, compiled with GCC's Objective-C++ against GNUstep; only the tests
# labelled "appkit" are built.
if await_build appkit; then run_tests appkit -L appkit; else status=1; fi

# The installed tree and the Debian packages, used with the build tree out of reach.
start=$SECONDS
echo "== install: the installed tree and the packages"
bash scripts/check_install.sh build/release || status=1
phase_done "install" "$start"

# The sanitizer build's untimed cases and then the fuzz targets, at the lowest priority, while its
# timed cases run one at a time: these leave the processors idle most of their time and get one
# whenever they ask. Each part leaves "<status> <start> <end>" in $logs/<part>.done.
beside_timed() {
  renice -n 19 -p "$BASHPID" >/dev/null
  local status=0
  local start=$SECONDS
  run_untimed sanitize >"$logs/test-sanitize.log" 2>&1
  echo "$status $start $SECONDS" >"$logs/sanitize-untimed.done"
  # The input checks under libFuzzer, both targets at once; run fuzz/fuzz.sh by hand for longer.
  status=0
  start=$SECONDS
  bash fuzz/fuzz.sh 30 >"$logs/fuzz.log" 2>&1 || status=1
  echo "$status $start $SECONDS" >"$logs/fuzz.done"
}

if await_build sanitize; then
  start=$SECONDS
  # Both passes read the cases that discovery lists; list them once, before they start.
  ctest --preset sanitize -N >/dev/null || status=1
  in_background beside_timed
  besides=$!
  echo "== test: sanitize, timed (the untimed cases and the fuzz targets beside them, logs in $logs)"
  run_timed sanitize
  wait "$besides" || true
  phase_done "test sanitize" "$start"
  read -r untimed untimed_start untimed_end <"$logs/sanitize-untimed.done"
  phase "  untimed" "$untimed_start" "$untimed_end"
  echo "== test: sanitize"
  cat "$logs/test-sanitize.log"
  ((untimed == 0)) || status=1
  read -r fuzzed fuzz_start fuzz_end <"$logs/fuzz.done"
  phase "fuzz" "$fuzz_start" "$fuzz_end"
  echo "== fuzz: the worker's and the picker's input checks"
  if ((fuzzed == 0)); then
    grep -E "^== |^Done|stat::number_of_executed_units" "$logs/fuzz.log" || true
  else
    tail -n 40 "$logs/fuzz.log"
    status=1
  fi
else
  status=1
fi

wait "$builder" || true
echo "== phase times (time, start)"
printf '%s\n' "${phases[@]}"
printf '%-18s %5d s\n' "total" "$SECONDS"
exit $status
