#!/usr/bin/env bash
# Builds (Release) and runs the soak: the given seconds of audio (default 3600,
# one hour) through the processor with random automation and state restores
# from another thread, checking every output sample against the ceiling.
# Usage: bash scripts/soak.sh [seconds of audio]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target nimbra-soak --parallel "$(nproc)"
"$build/tests/nimbra-soak" "${1:-3600}"
