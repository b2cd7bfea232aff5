#!/usr/bin/env bash
# What one instance costs a host: wall time and peak memory of a host process
# that loads nothing, x42-dpl, our LV2 or our VST3, renders half a second and
# exits (two runs each); then the same with editors opened one after another.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"
program="$build/bench/host_load"
editors="${NIMBRA_EDITORS:-3}"

measure() {
    # lilv warns about every bundle it sees twice (the peer folder is also on its default path).
    /usr/bin/time -f "  process: %e s wall, %M KB peak" "$program" "$@" 2>&1 | grep -v "Reloading plugin"
}

for which in none peer lv2 vst3; do
    for run in 1 2; do
        echo "$which, run $run"
        measure "$which"
    done
done
for which in lv2 vst3; do
    echo "$which with $editors editors"
    bash "$root/scripts/with-display.sh" /usr/bin/time -f "  process: %e s wall, %M KB peak" "$program" "$which" "$editors" 2>&1
done
