#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${TESSARON_BUILD_DIR:-$root/build}
cd "$build"
# Tests that need a D-Bus session (file manager, Secret Service) start a private one of their own
# through dbus-run-session (tests/platform/with-private-session-bus.sh), never the desktop's.
ctest --output-on-failure -j "$(nproc)" --timeout 900
# Damaged-file tests of the readers and the archive under AddressSanitizer and UBSan.
bash "$root/scripts/sanitize-fuzz.sh"
