#!/usr/bin/env bash
# What the catalog machinery (manifest, shards, sidecars, reports) costs beside
# the renders themselves: COUNT generated files of SECONDS each (200 x 10 s by
# default) rendered as a plain batch, as a manifest in four shards, and as a
# manifest in one run; then the run again, when every output is up to date,
# which is the machinery alone but for the sidecars a render writes. Checks
# that the shards' outputs and collected summary equal the single run's.
# CPU seconds (user + system) and wall time by /usr/bin/time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NIMBRA_BUILD_DIR:-$root/build}"
render="$build/tools/render/nimbra-render"
count="${COUNT:-200}"
seconds="${SECONDS_EACH:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
# Lengths a hundredth of a second apart, so that every file differs.
for i in $(seq 1 "$count"); do
    "$render" -q -y --write-demo "$work/in/$i.wav" --seconds "$(printf '%d.%02d' "$seconds" $((i % 100)))"
done
for run in shards one; do
    mkdir -p "$work/$run"
    { printf 'input\toutput\n'; for i in $(seq 1 "$count"); do printf '../in/%s.wav\tout/%s.wav\n' "$i" "$i"; done; } > "$work/$run/catalog.tsv"
done

cpu() {
    /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 + $2 }'
}

echo "$count files of $seconds s, $(nproc) cores"
mkdir -p "$work/plain"
plain=$(cpu "$render" -q -y --jobs "$(nproc)" "$work"/in/*.wav "$work/plain")
echo "plain batch: $plain s CPU"
shards=0
for k in 0 1 2 3; do
    shard=$(cd "$work/shards" && cpu "$render" -q --jobs "$(nproc)" --manifest catalog.tsv --shard "$k/4" --report-dir reports)
    shards=$(echo "$shards + $shard" | bc)
done
echo "manifest in 4 shards: $shards s CPU"
one=$(cd "$work/one" && cpu "$render" -q --jobs "$(nproc)" --manifest catalog.tsv --report-dir reports)
echo "manifest in one run: $one s CPU"
again=$(cd "$work/one" && cpu "$render" -q --jobs "$(nproc)" --manifest catalog.tsv --report-dir reports-again)
echo "run again, every output up to date: $again s CPU"
echo "machinery beside the renders: $(echo "scale=2; 100 * $again / $one" | bc) % of the single run (resume check alone);" \
     "$(echo "scale=2; 100 * ($one - $plain) / $plain" | bc) % one run against the plain batch"

for i in $(seq 1 "$count"); do
    cmp -s "$work/one/out/$i.wav" "$work/shards/out/$i.wav" || { echo "output $i differs between the shards and the single run" >&2; exit 1; }
    cmp -s "$work/one/out/$i.wav" "$work/plain/$i.wav" || { echo "output $i differs between the manifest and the plain batch" >&2; exit 1; }
done
"$render" --collect "$work/shards/reports" --json > "$work/shards.json"
"$render" --collect "$work/one/reports" --json > "$work/one.json"
cmp -s "$work/shards.json" "$work/one.json" || { echo "the shards' summary differs from the single run's" >&2; exit 1; }
echo "outputs byte-identical, summaries equal:"
"$render" --collect "$work/shards/reports"
