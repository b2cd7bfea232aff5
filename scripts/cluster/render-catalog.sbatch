#!/usr/bin/env bash
# A Slurm job array over a catalog: each array task renders its share of the
# manifest's units (albums whole) and writes its report; a task run again
# renders only what is missing or stale. As many tasks as shards:
#
#   sbatch --array=0-15 render-catalog.sbatch catalog.tsv reports [nimbra-render options...]
#   nimbra-render --collect reports          # once the array is done
#
# Slurm's own variables tell each task which shard it is. At its time limit
# Slurm sends SIGTERM and, after a grace period, SIGKILL: the renderer stops at
# SIGTERM and leaves no partial file; after SIGKILL, the next run removes what
# was left and renders the rest.
#SBATCH --job-name=nimbra-catalog
#SBATCH --cpus-per-task=4
#SBATCH --output=nimbra-catalog-%A_%a.out
set -euo pipefail

if [ "$#" -lt 2 ]; then
    echo "usage: sbatch --array=0-(N-1) $0 CATALOG.tsv REPORT-DIR [nimbra-render options...]" >&2
    exit 2
fi
manifest="$1"
reports="$2"
shift 2
exec "${NIMBRA_RENDER:-nimbra-render}" --manifest "$manifest" --report-dir "$reports" --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
