#!/usr/bin/env bash
# The power of the test of rg = 1 (and the coverage of the intervals) over replicates: the study
# of sexlim.cmd (without its seeds) at 2500, 5000 and 10000 families, half with an MZ pair, N
# replicates each by kinroll-replicate, every replicate's twin table fitted by sexlim.R
# --replicate; then power.R gathers them into power.tsv and power.png.
# Usage: examples/sexlim/power.sh [N] [BUILD_DIR]   (default 100 replicates, ../../build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
n=${1:-100}
build=$(cd "${2:-$here/../../build}" && pwd)
cd "$here"
for fam in 2500 5000 10000; do
    grep -v '^set seeds' sexlim.cmd | sed "s/^set nfam .*/set nfam $fam/; s/^set mzfam .*/set mzfam $((fam / 2))/" \
        > "study_$fam.cmd"
    "$build/kinroll-replicate" "study_$fam.cmd" -n "$n" --seeds 1 2 3 --jobs 6 --out "power_$fam" \
        --then "kinroll-export sexlim.in --twins twins.tsv > /dev/null && Rscript '$here/sexlim.R' twins.tsv --replicate > fit.txt"
done
Rscript power.R power_2500 power_5000 power_10000
