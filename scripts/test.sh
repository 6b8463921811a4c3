#!/usr/bin/env bash
# Sets up the machine, builds the release and the sanitizer builds and runs the whole suite in each,
# then the host's libraries on AppKit (GNUstep), the concurrent parts under ThreadSanitizer and the
# fuzz targets briefly. Prints the time of each phase at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
# Ends the running phase under the name given.
phase_done() {
  phases+=("$(printf '%-18s %5d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}

bash scripts/setup.sh
phase_done "setup"

jobs=$(nproc)
status=0

echo "== build: release"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
phase_done "build release"

# The sanitizer build compiles the test programs and what they run, nothing else.
echo "== build: sanitize"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs" --target test_programs
phase_done "build sanitize"

for preset in release sanitize; do
  echo "== test: $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 600 || status=1
  phase_done "test $preset"
done

# The installed tree and the Debian packages, used with the build tree out of reach.
echo "== install: the installed tree and the packages"
bash scripts/check_install.sh build/release || status=1
phase_done "install"

# The host's libraries on AppKit, compiled with GCC's Objective-C++ against GNUstep, and their
# tests: only what those need is built, and only the tests labelled "appkit" run.
echo "== build: appkit"
cmake --preset appkit >/dev/null
cmake --build --preset appkit -j "$jobs"
phase_done "build appkit"
echo "== test: appkit"
ctest --preset appkit -j "$jobs" --timeout 600 || status=1
phase_done "test appkit"

# The concurrent CLI runs also go through ThreadSanitizer; only tests labelled "tsan" run there.
echo "== build: tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_tests
phase_done "build tsan"
echo "== test: tsan"
ctest --preset tsan -j "$jobs" --timeout 600 || status=1
phase_done "test tsan"

# The input checks under libFuzzer (clang, ASan + UBSan), each target briefly; run fuzz/fuzz.sh by
# hand for longer.
echo "== fuzz: the worker's and the picker's input checks"
mkdir -p build/fuzz
if bash fuzz/fuzz.sh 30 >build/fuzz/last-run.log 2>&1; then
  grep -E "^== |^Done|stat::number_of_executed_units" build/fuzz/last-run.log || true
else
  tail -n 40 build/fuzz/last-run.log
  status=1
fi
phase_done "fuzz"

echo "== phase times"
printf '%s\n' "${phases[@]}"
printf '%-18s %5d s\n' "total" "$SECONDS"
exit $status
