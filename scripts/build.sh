#!/usr/bin/env bash
# Configures (Release) and builds. With no argument: everything, the tests and
# benchmarks included. With --installables: only what the set-up installs (the
# plug-in formats with their artwork, and the renderer), configured without the
# tests and benchmarks, whose packages a user's machine need not have.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

NIMBRA_BUILD_DIR="$build" bash "$root/scripts/fetch-font.sh"
if [ "${1:-}" = "--installables" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBRA_BUILD_TESTS=OFF -DNIMBRA_BUILD_BENCHMARKS=OFF
    cmake --build "$build" --parallel "$(nproc)" --target nimbra_installables
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBRA_BUILD_TESTS=ON -DNIMBRA_BUILD_BENCHMARKS=ON
    cmake --build "$build" --parallel "$(nproc)"
fi
