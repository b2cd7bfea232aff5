#!/usr/bin/env bash
# The build's include check, on small source trees: each wrong-way include
# must fail it, and a tree that keeps to the tiers must pass.
set -euo pipefail

check="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One tree per case: a file path and its one include line.
run_case() {
    local expect="$1" file="$2" line="$3"
    rm -rf "$scratch/source"
    mkdir -p "$scratch/source/dsp" "$scratch/source/$(dirname "$file")"
    printf '#pragma once\n' > "$scratch/source/dsp/Limiter.h"
    printf '%s\n' "$line" > "$scratch/source/$file"
    if cmake "-DROOT=$scratch/source" -P "$check" > "$scratch/log" 2>&1; then result=pass; else result=fail; fi
    if [ "$result" != "$expect" ]; then
        echo "expected $expect, got $result: $file with $line"
        cat "$scratch/log"
        exit 1
    fi
}

run_case pass editor/Window.cpp   '#include "processor/PluginProcessor.h"'
run_case pass processor/Chain.cpp '#include "air/AirFilter.h"'
run_case pass dsp/Limiter.cpp     '#include "dsp/Limiter.h"'
run_case pass state/Store.cpp     '#include <juce_core/juce_core.h>'
run_case fail processor/Chain.cpp '#include "editor/AssetLibrary.h"'
run_case fail state/Store.cpp     '#include "processor/PluginProcessor.h"'
run_case fail air/Filter.cpp      '#include "state/Parameters.h"'
run_case fail dsp/Limiter.cpp     '#include "air/AirFilter.h"'
run_case fail dsp/Limiter.cpp     '#include <juce_core/juce_core.h>'
run_case fail state/Store.cpp     '#include "Parameters.h"'
run_case fail state/Store.cpp     '#include "../editor/PluginEditor.h"'
run_case fail Loose.cpp           '#include "dsp/Limiter.h"'
echo "every case as expected"
