#!/usr/bin/env bash
# The twin power study end to end, and its cross-check by OpenMx: N replicates of power.cmd by
# kinroll-power (its power table), written as kinroll-replicate's folders with their twin tables
# (--files), then ACE and AE fitted with OpenMx to every replicate's twin table by power.R.
# Usage: examples/power/run.sh [N] [BUILD_DIR]   (default 200 replicates, ../../build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
n=${1:-200}
build=$(cd "${2:-$here/../../build}" && pwd)
cd "$here"
if [ -x "$build/kinroll-power" ]; then
    "$build/kinroll-power" power.cmd -n "$n" --seeds 2024 7 1999 --files --out "power_$n"
else
    # A build without NLopt has no kinroll-power: the same folders by kinroll-replicate.
    "$build/kinroll-replicate" power.cmd -n "$n" --seeds 2024 7 1999 --out "power_$n" \
        --then 'kinroll-export power.in --twins twins.tsv'
fi
Rscript power.R "power_$n"
