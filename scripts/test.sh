#!/usr/bin/env bash
# Sets up the machine, builds the release and the sanitizer builds and runs the whole suite in each.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in release sanitize; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
for preset in release sanitize; do
  echo "== test: $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 600 || status=1
done

# The concurrent CLI runs also go through ThreadSanitizer; only tests labelled "tsan" run there.
echo "== build: tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_tests
echo "== test: tsan"
ctest --preset tsan -j "$jobs" --timeout 600 || status=1

# The input checks under libFuzzer (clang, ASan + UBSan), briefly; run fuzz/fuzz.sh by hand for longer.
echo "== fuzz: worker input checks"
mkdir -p build/fuzz
if bash fuzz/fuzz.sh 30 >build/fuzz/last-run.log 2>&1; then
  grep -E "^Done|stat::number_of_executed_units" build/fuzz/last-run.log || true
else
  tail -n 40 build/fuzz/last-run.log
  status=1
fi

exit $status
