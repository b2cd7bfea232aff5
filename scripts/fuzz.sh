#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build folder (see asan-tree.sh)
# and runs each for FUZZ_SECONDS (45 by default), starting from its seed corpus
# in tests/fuzz/corpus/<target>. Prints each target's executions; a crash,
# sanitizer report, broken invariant or hang fails, leaving the input in
# <build>/fuzz-artifacts/. A long run: FUZZ_SECONDS=3600 bash scripts/fuzz.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/asan-tree.sh"
seconds="${FUZZ_SECONDS:-45}"
# A fixed seed keeps the test command's runs repeatable; FUZZ_SEED=0 picks one at random.
seed="${FUZZ_SEED:-1}"
targets=(state preset midi chain render_file render_options)

# A smaller quarantine and shorter allocation stacks: the targets allocate on
# every input, and ASan's bookkeeping of that was a tenth of their time.
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=32:malloc_context_size=8"

configure_asan_tree
cmake --build "$asan_build" --target nimbra_fuzzers --parallel "$(nproc)"

rm -rf "$asan_build/fuzz-artifacts"
mkdir -p "$asan_build/fuzz-artifacts"
for target in "${targets[@]}"; do
    # New inputs go to a working corpus in the build folder; the seeds stay as committed.
    corpus="$asan_build/fuzz-corpus/$target"
    mkdir -p "$corpus"
    log="$asan_build/fuzz-artifacts/$target.log"
    # libmpg123 prints lines of complaint for every damaged frame it reads (a
    # gigabyte of log and half the time in 45 s), so the file reader's stderr is
    # closed; libFuzzer keeps its own output and the sanitizers' reports.
    quiet=()
    if [[ "$target" == render_file ]]; then
        quiet=(-close_fd_mask=2)
    fi
    if ! "$asan_build/tests/fuzz_$target" "$corpus" "$root/tests/fuzz/corpus/$target" "${quiet[@]}" \
            -max_total_time="$seconds" -seed="$seed" -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 -print_final_stats=1 \
            -artifact_prefix="$asan_build/fuzz-artifacts/$target-" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target failed; its log is $log"
        exit 1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz_$target: $runs executions in $seconds s, no findings"
done
