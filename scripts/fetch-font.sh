#!/usr/bin/env bash
# Fetches DM Sans Regular (SIL Open Font License) from the npm registry into
# <build>/fonts/DMSans-Regular.ttf. A failure only warns: the editor then uses
# its default font.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"
target="$build/fonts/DMSans-Regular.ttf"

[ -s "$target" ] && exit 0
mkdir -p "$build/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if (cd "$work" && npm pack --silent @expo-google-fonts/dm-sans@0.4.2 > pack.txt 2> npm.log) \
   && tar -xzf "$work/$(tail -n 1 "$work/pack.txt")" -C "$work"; then
    font="$(find "$work/package" -name 'DMSans_400Regular.ttf' | head -n 1)"
    if [ -n "$font" ]; then
        cp "$font" "$target"
        exit 0
    fi
fi
echo "warning: could not fetch the DM Sans font; the editor will use its default font" >&2
exit 0
