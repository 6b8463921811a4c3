#!/usr/bin/env bash
# Builds the libFuzzer targets through the fuzz preset (clang, ASan + UBSan; what each target
# compiles is CMake's, fuzz/CMakeLists.txt) and runs each for the given number of seconds (default
# 30) over its seed corpus, fuzz/corpus/<target>. By hand, at length:
#   bash fuzz/fuzz.sh 3600                      every target, an hour each
#   bash fuzz/fuzz.sh 600 picker_input_fuzz     one of them
# New inputs found go to build/fuzz/corpus/<target>; a crash leaves its input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(answers_fuzz picker_input_fuzz)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
  echo "== $target"
  mkdir -p "build/fuzz/corpus/$target"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/ -print_final_stats=1 "build/fuzz/corpus/$target" "fuzz/corpus/$target"
done
