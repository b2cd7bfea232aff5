#!/usr/bin/env bash
# Builds the DSP, engine and editor tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder and runs them; any report fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/asan-tree.sh"

configure_asan_tree
cmake --build "$asan_build" --target dsp_tests engine_tests editor_tests --parallel "$(nproc)"

"$asan_build/tests/dsp_tests"
"$asan_build/tests/engine_tests"
bash "$root/scripts/with-display.sh" "$asan_build/tests/editor_tests"
