#!/usr/bin/env bash
# The twin power study end to end: N replicates of power.cmd by kinroll-replicate, each exporting
# its twin table, then ACE and AE fitted to every replicate by power.R.
# Usage: examples/power/run.sh [N] [BUILD_DIR]   (default 200 replicates, ../../build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
n=${1:-200}
build=$(cd "${2:-$here/../../build}" && pwd)
cd "$here"
"$build/kinroll-replicate" power.cmd -n "$n" --seeds 2024 7 1999 --out "power_$n" \
    --then 'kinroll-export power.in --twins twins.tsv'
Rscript power.R "power_$n"
