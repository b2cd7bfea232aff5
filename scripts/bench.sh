#!/usr/bin/env bash
# Builds and runs every benchmark (medians of 3 runs). cpu_per_audio_s is CPU
# time per second of audio; per_sample is CPU time per sample (per frame for
# stereo), times 48000 it is the time per second of 48 kHz audio.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"

# x42-dpl, a peer true-peak limiter, for the host benchmark's comparison only,
# and nexuiz-music for its real-music run.
bash "$root/scripts/install-deps.sh" --tests x42-plugins nexuiz-music
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/build.sh"
for program in dsp_bench engine_bench; do
    "$build/bench/$program" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" | grep -v -E '_(mean|stddev|cv) '
done
# The built bundles as a host loads them; compare with processBlock above.
if [ -x "$build/bench/host_bench" ]; then
    "$build/bench/host_bench"
fi
