#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for
# FUZZ_SECONDS (45 by default), and the concurrency tests under ThreadSanitizer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --tests
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh"
# The editor tests open real windows, on a virtual display when there is none.
bash "$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure --timeout 1200

bash "$root/scripts/asan.sh"
bash "$root/scripts/fuzz.sh"
bash "$root/scripts/tsan.sh"
