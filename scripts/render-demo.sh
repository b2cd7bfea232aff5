#!/usr/bin/env bash
# Synthesises a few seconds of a hot mix-like signal, renders it through the
# plug-in's defaults and prints the report.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"
render="$build/tools/render/nimbra-render"
demo="$build/demo"

mkdir -p "$demo"
"$render" -y --write-demo "$demo/demo-input.wav"
"$render" -y "$demo/demo-input.wav" "$demo/demo-limited.wav"
echo "Demo: $demo/demo-input.wav rendered to $demo/demo-limited.wav"
