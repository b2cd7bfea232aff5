#!/usr/bin/env bash
# Builds the engine tests, the soak and the renderer with ThreadSanitizer in
# their own build folder and runs them (the soak for half a minute of audio, the
# renderer on files rendered two at once); fails on any report.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_TSAN_BUILD_DIR:-$root/build-tsan}"
flags="-fsanitize=thread"

bash "$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$build" --target engine_tests nimbra-soak nimbra-render --parallel "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
"$build/tests/engine_tests"
"$build/tests/nimbra-soak" 30

# The renderer sends library notices on standard error to /dev/null, so its
# reports go to a log that is shown when a run fails.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
render="$build/tools/render/nimbra-render"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$work/tsan"
run_render() {
    if ! "$render" "$@" > /dev/null; then
        cat "$work"/tsan.* 2>/dev/null || true
        echo "nimbra-render $* failed under ThreadSanitizer" >&2
        exit 1
    fi
}
run_render --write-demo "$work/a.wav" --seconds 3
cp "$work/a.wav" "$work/b.wav"
run_render --jobs 2 --codec-check aac,mp3,opus "$work/a.wav" "$work/b.wav" "$work/batch"
run_render --jobs 2 --album --target-lufs -14 --codec-safe "$work/a.wav" "$work/b.wav" "$work/album"
