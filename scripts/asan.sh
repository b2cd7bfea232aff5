#!/usr/bin/env bash
# Builds the DSP, engine and editor tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder and runs them; any report fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_ASAN_BUILD_DIR:-$root/build-asan}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

bash "$root/scripts/install-deps.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/fetch-font.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$build" --target dsp_tests engine_tests editor_tests --parallel "$(nproc)"

# JUCE keeps a few singletons until exit on purpose; leaks are not what this run looks for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/dsp_tests"
"$build/tests/engine_tests"
bash "$root/scripts/with-display.sh" "$build/tests/editor_tests"
