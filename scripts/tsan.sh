#!/usr/bin/env bash
# Builds the engine tests and the soak with ThreadSanitizer in their own build
# folder and runs them (the soak for half a minute of audio); fails on any report.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_TSAN_BUILD_DIR:-$root/build-tsan}"
flags="-fsanitize=thread"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$build" --target engine_tests nimbra-soak --parallel "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
"$build/tests/engine_tests"
"$build/tests/nimbra-soak" 30
