#!/usr/bin/env bash
# A catalog rendered as a Slurm job array on a single-node cluster started for
# the test: the outputs equal a local serial render of the same manifest, the
# bad row fails with its reason, the summary is right; then, case by case, a
# resubmitted array renders exactly the rows whose output is missing or stale
# and removes what a killed task left behind.
# Usage: slurm-catalog-test.sh NIMBRA-RENDER
set -euo pipefail

render="$(realpath "$1")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the Slurm daemons need root"
    exit 77
fi

work="$(mktemp -d)"
# munged runs as the munge user and keeps its files in here.
chmod 755 "$work"
cleanup() {
    bash "$root/scripts/cluster/local-slurm.sh" stop "$work/slurm" || true
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
SLURM_CONF="$(bash "$root/scripts/cluster/local-slurm.sh" start "$work/slurm")"
export SLURM_CONF

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Twelve short inputs (one of them no audio), rows 4-6 an album.
mkdir -p "$work/inputs"
for i in $(seq -w 1 12); do
    "$render" -q -y --write-demo "$work/inputs/in$i.wav" --seconds "1.$i"
done
echo "not audio" > "$work/inputs/in09.wav"
write_manifest() {
    local folder="$1" ceiling7="$2"
    mkdir -p "$folder"
    {
        printf 'input\toutput\talbum\tceiling\n'
        for i in $(seq -w 1 12); do
            local album="" ceiling="-1"
            if [ "$i" -ge 4 ] && [ "$i" -le 6 ]; then album="A"; fi
            if [ "$i" = 07 ]; then ceiling="$ceiling7"; fi
            printf '../inputs/in%s.wav\tout/%s.wav\t%s\t%s\n' "$i" "$i" "$album" "$ceiling"
        done
    } > "$folder/catalog.tsv"
}
write_manifest "$work/local" -1
write_manifest "$work/cluster" -1

( cd "$work/local" && "$render" -q --manifest catalog.tsv --jobs 1 --report-dir reports ) && fail "the unreadable row did not fail the local run"

submit() {
    local job queued
    job="$(cd "$work/cluster" && sbatch --parsable --array=0-3 --cpus-per-task=1 -o "$work/slurm/task-%A_%a.out" \
        "$root/scripts/cluster/render-catalog.sbatch" catalog.tsv reports -q)"
    # Polled: sbatch --wait checks in 2, 8 and 32 s steps. A query the
    # controller cannot answer yet is asked again.
    for _ in $(seq 600); do
        if queued="$(squeue -h -j "$job" -o %i 2>/dev/null)" && [ -z "$queued" ]; then
            return 0
        fi
        sleep 0.1
    done
    fail "the array did not finish in a minute"
}
export NIMBRA_RENDER="$render"
submit

for i in $(seq -w 1 12); do
    [ "$i" = 09 ] && continue
    cmp -s "$work/local/out/$i.wav" "$work/cluster/out/$i.wav" || fail "output $i differs from the local render"
done
[ ! -e "$work/cluster/out/09.wav" ] || fail "the unreadable row left an output"
"$render" --collect "$work/local/reports" --json > "$work/local-summary.json" && fail "collect did not report the failed row"
"$render" --collect "$work/cluster/reports" --json > "$work/cluster-summary.json" && fail "collect did not report the failed row"
cmp -s "$work/local-summary.json" "$work/cluster-summary.json" || fail "the cluster's summary differs from the local one"
grep -q '"failed": 1' "$work/cluster-summary.json" || fail "the summary does not count one failed row"
grep -q 'in09.wav\\" is not a WAV' "$work/cluster-summary.json" || fail "the summary does not give the failed row's reason"
grep -q '"rendered": 11' "$work/cluster-summary.json" || fail "the summary does not count eleven rendered rows"

# What a re-run finds, and the rows it must render again.
rendered_rows() {
    local lines
    lines="$(cat "$work/cluster/reports/"*.jsonl | grep '"status": "rendered"' || true)"
    if [ -n "$lines" ]; then
        echo "$lines" | grep -o '"row": [0-9]*' | cut -d' ' -f2 | sort -n | paste -sd' '
    fi
}
check_case() {
    local name="$1" expected="$2"
    submit
    local got
    got="$(rendered_rows)"
    [ "$got" = "$expected" ] || fail "$name: rendered rows \"$got\", expected \"$expected\""
    echo "ok: $name"
}
check_case "nothing changed" ""
rm "$work/cluster/out/02.wav"
check_case "an output deleted" "2"
"$render" -q -y --write-demo "$work/inputs/in03.wav" --seconds 2
check_case "an input's content changed" "3"
write_manifest "$work/cluster" -2
check_case "a row's settings changed" "7"
truncate -s -1000 "$work/cluster/out/08.wav"
check_case "an output truncated" "8"
echo "left by a task killed outright" > "$work/cluster/out/.10_temp1a2b3c4d.wav"
rm "$work/cluster/out/05.wav"
check_case "a stale temporary, and an album track deleted" "4 5 6"
[ ! -e "$work/cluster/out/.10_temp1a2b3c4d.wav" ] || fail "the stale temporary is still there"
echo "PASSED"
