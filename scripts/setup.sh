#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and installs the VST3 and LV2
# bundles into the user's plug-in folders.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh"
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/install-plugins.sh"
