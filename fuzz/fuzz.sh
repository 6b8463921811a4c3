#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build (clang, ASan + UBSan, every library
# instrumented for coverage; what each target compiles is CMake's, fuzz/CMakeLists.txt) and runs
# the targets at once, each for the given number of seconds (default 30) over its seed corpus,
# fuzz/corpus/<target>. By hand, at length:
#   bash fuzz/fuzz.sh 3600                      every target, an hour each
#   bash fuzz/fuzz.sh 600 picker_input_fuzz     one of them
# New inputs found go to build/sanitize/corpus/<target>; a crash leaves its input in
# build/sanitize/fuzz-artifacts/. Each target's output goes to build/sanitize/fuzz-<target>.log and
# is printed when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(answers_fuzz picker_input_fuzz)

build=build/sanitize
[[ -f $build/CMakeCache.txt ]] || cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
mkdir -p "$build/fuzz-artifacts"
declare -A runs
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 "$build/corpus/$target" "fuzz/corpus/$target" \
    >"$build/fuzz-$target.log" 2>&1 &
  runs[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  ended=0
  wait "${runs[$target]}" || ended=$?
  echo "== $target"
  cat "$build/fuzz-$target.log"
  ((ended == 0)) || status=1
done
exit $status
