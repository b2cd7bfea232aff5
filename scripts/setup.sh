#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs the VST3 and LV2
# bundles into the user's plug-in folders and the renderer beside them, and
# renders a demo.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh" --installables
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/install-plugins.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/render-demo.sh"
