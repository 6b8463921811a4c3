#!/usr/bin/env bash
# Sets up the machine, builds the release build and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

echo "The demo arrives with the query-worker." >&2
exit 1
