#!/usr/bin/env bash
# Builds and runs the quality report: distortion, crest heights, sample and true
# peak (BS.1770 and a 16-times reading) on materials and tones, loudness and block-size sameness of
# the limiter on generated signals. Not part of the test run. "--grid" prints
# every tone of the band through every setting of the grid instead.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

# x42-dpl (a peer limiter, run as a black box), nexuiz-music (bass- and
# drum-heavy music) and ffmpeg (a second BS.1770 meter) for the comparisons.
bash "$root/scripts/install-deps.sh" --tests x42-plugins nexuiz-music ffmpeg
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh"
"$build/bench/nimbra-quality" "$@"
