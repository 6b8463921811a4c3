#!/usr/bin/env bash
# Builds the fuzz target of the worker's input checks with clang and libFuzzer (ASan + UBSan) and runs
# it for the given number of seconds (default 30) over the seed corpus. By hand, at length:
#   bash fuzz/fuzz.sh 3600
# New inputs found go to build/fuzz/corpus; a crash leaves its input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz
mkdir -p "$out/obj" "$out/corpus"

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -Iworker/core -Iworker/pipeline -Iworker/snapshot -Iworker/app -Iplatform/include
       $(pkg-config --cflags uuid))
sources=(worker/core/cli_runner.cpp worker/core/directory_watch.cpp worker/core/failure.cpp
         worker/app/failure_document.cpp worker/core/job_files.cpp worker/core/json_value.cpp
         worker/core/process_state.cpp worker/core/worker.cpp worker/pipeline/check.cpp
         worker/pipeline/operation_result.cpp worker/pipeline/operations.cpp worker/pipeline/plans.cpp worker/pipeline/preflight.cpp worker/snapshot/diagnostics.cpp
         platform/linux/clock.cpp platform/linux/uuid.cpp platform/linux/system_log.cpp
         platform/linux/process.cpp fuzz/answers_fuzz.cpp)

# Rebuild only what changed, two at a time: the machine is shared.
objects=()
stale=()
for source in "${sources[@]}"; do
  object="$out/obj/$(echo "$source" | tr / _).o"
  objects+=("$object")
  if [[ ! -f "$object" || "$source" -nt "$object" ||
        -n "$(find worker/core worker/pipeline worker/snapshot worker/app -name '*.h' -newer "$object" -print -quit)" ]]; then
    stale+=("$source")
  fi
done
if ((${#stale[@]})); then
  printf '%s\n' "${stale[@]}" |
    xargs -P 2 -I{} sh -c 'clang++ "$@" -c "$0" -o "'"$out"'/obj/$(echo "$0" | tr / _).o"' {} "${flags[@]}"
fi
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs uuid) -lpthread -o "$out/answers_fuzz"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
"$out/answers_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" fuzz/corpus
