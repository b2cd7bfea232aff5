#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into ~/.vst3 and ~/.lv2 and the
# renderer into ~/.local/bin, replacing older copies.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"
artefacts="$build/NimbraTruePeakLimiter_artefacts/Release"
name="Nimbra True Peak Limiter"

install_bundle() {
    local source="$1" folder="$2"
    mkdir -p "$folder"
    rm -rf "$folder/$(basename "$source")"
    cp -R "$source" "$folder/"
    echo "Installed $(basename "$source") into $folder"
}

install_bundle "$artefacts/VST3/$name.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/$name.lv2" "$HOME/.lv2"

mkdir -p "$HOME/.local/bin"
install -m 755 "$build/tools/render/nimbra-render" "$HOME/.local/bin/nimbra-render"
echo "Installed nimbra-render into $HOME/.local/bin"

echo "Standalone: run \"$artefacts/Standalone/$name\""
