#!/usr/bin/env bash
# Line coverage of the code that reads outside input, as the fuzz corpora reach
# it. Builds the fuzz targets with clang's source-based coverage in their own
# folder (NIMBRA_COVERAGE_BUILD_DIR, default build-coverage), runs each once
# over its seed corpus and over the corpus a fuzz.sh run grew in build-asan
# (when there is one), and prints llvm-cov's report for those units; the
# line-by-line view goes to <build>/coverage-html/index.html.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_COVERAGE_BUILD_DIR:-$root/build-coverage}"
grown="${NIMBRA_ASAN_BUILD_DIR:-$root/build-asan}/fuzz-corpus"
targets=(state preset midi chain render_file render_options)
# The units that read outside input: stored state and its XML checks, stored
# numbers, preset files, MIDI learn, the renderer's file readers and options.
units=(
    source/processor/PluginProcessor.cpp
    source/state/SafeXml.cpp
    source/state/StoredNumbers.cpp
    source/state/StoredTree.cpp
    source/state/PresetFile.cpp
    source/processor/MidiLearnManager.cpp
    tools/render/InputFile.cpp
    tools/render/RenderCommandLine.cpp
    tools/render/PluginSetup.cpp
)

bash "$root/scripts/install-deps.sh" --tests
NIMBRA_BUILD_DIR="$build" bash "$root/scripts/fetch-font.sh"
flags="-fprofile-instr-generate -fcoverage-mapping -fsanitize=fuzzer-no-link"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNIMBRA_BUILD_FUZZERS=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
cmake --build "$build" --target nimbra_fuzzers --parallel "$(nproc)"

profiles="$build/coverage-profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for target in "${targets[@]}"; do
    corpora=("$root/tests/fuzz/corpus/$target")
    [ -d "$grown/$target" ] && corpora+=("$grown/$target")
    LLVM_PROFILE_FILE="$profiles/$target.profraw" "$build/tests/fuzz_$target" -runs=0 "${corpora[@]}" > "$profiles/$target.log" 2>&1
    objects+=(-object "$build/tests/fuzz_$target")
done

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
sources=("${units[@]/#/$root/}")
llvm-cov show -format=html -output-dir="$build/coverage-html" -instr-profile="$profiles/merged.profdata" \
    "${objects[@]:1}" "${sources[@]}"
llvm-cov report -instr-profile="$profiles/merged.profdata" "${objects[@]:1}" "${sources[@]}"
