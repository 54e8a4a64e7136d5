#!/usr/bin/env bash
# Builds the readers, the archive and the damaged-file tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, and runs those tests (seeded, each
# kind of file bounded in time): the import road and the archive, Tilvane's grid and vector
# readers in a shown Tilvane window, and overlay renders stopped mid-draw by newer frames. Only
# the libraries those tests need are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARON_SANITIZE_BUILD_DIR:-$root/build-sanitize}
flags="-O0 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTESSARON_UNITY_BATCH_SIZE=0
fi
cmake --build "$build" --target import_fuzz_tests tilvane_fuzz_tests maps_tests "$@"
cd "$build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest -R '^((import|tilvane)_fuzz_tests\.|maps_tests\.OverlayRenderer$)' --output-on-failure --timeout 300
