#!/usr/bin/env bash
# Configures (Release) and builds everything: the plug-in formats, the tests and the tools.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

NIMBRA_BUILD_DIR="$build" bash "$root/scripts/fetch-font.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"
