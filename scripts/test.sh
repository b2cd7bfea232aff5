#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh"
# The editor tests open real windows, on a virtual display when there is none.
bash "$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure --timeout 1200
