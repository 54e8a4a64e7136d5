#!/usr/bin/env bash
# Sets up the machine, builds the suite and runs its main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" tessaron
build=${TESSARON_BUILD_DIR:-$root/build}
"$build/bin/tessaron" --version
