#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${TESSARON_BUILD_DIR:-$root/build}
cd "$build"
# A failing test runs once more before it counts: the crash-safety tests kill child processes
# at seeded moments, and on a loaded machine one of them has failed once in four full runs
# (its child reports the reason in the log). A real regression fails both runs.
ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2
