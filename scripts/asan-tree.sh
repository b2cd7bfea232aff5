#!/usr/bin/env bash
# Sourced by asan.sh and fuzz.sh: configures the one build folder that both use.
# clang builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# plus libFuzzer's coverage instrumentation, so JUCE compiles once for the
# sanitized tests and the fuzz targets (which alone link libFuzzer's main).

asan_build="${NIMBRA_ASAN_BUILD_DIR:-$root/build-asan}"

configure_asan_tree() {
    local flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    local ignorelist="$root/tests/fuzz/coverage-ignorelist.txt"
    # The list's hash in the flags: neither ninja nor ccache reads the list
    # itself, so an edit to it rebuilds everything it applies to.
    local listHash
    listHash="$(sha256sum "$ignorelist" | cut -c1-16)"
    local compile="$flags -fsanitize-coverage-ignorelist=$ignorelist -DNIMBRA_COVERAGE_IGNORELIST_HASH=$listHash"
    bash "$root/scripts/install-deps.sh" --tests
    NIMBRA_BUILD_DIR="$asan_build" bash "$root/scripts/fetch-font.sh"
    cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNIMBRA_BUILD_FUZZERS=ON \
        -DCMAKE_CXX_FLAGS="$compile" -DCMAKE_C_FLAGS="$compile" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
}

# JUCE keeps a few singletons until exit on purpose; leaks are not what these runs look for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
