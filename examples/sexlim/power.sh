#!/usr/bin/env bash
# The power of the tests of rg = 1 and of no sex difference by kinroll-power: the study of
# sexlim.cmd (without its seeds) at 2500, 5000, 10000 and 20000 families, a third with an MZ pair,
# 1000 replicates each (master seeds 1 2 3); the table in power.txt, the curve in power.png.
# With a number N after the build folder, the cross-check by OpenMx: the first N replicates of
# 10000 families again with their files, each twin table fitted by sexlim.R --replicate, and
# power.R sets OpenMx's chi-squares beside kinroll-power's and gives the coverage of OpenMx's
# likelihood-based intervals (about 4 s a replicate).
# Usage: examples/sexlim/power.sh [BUILD_DIR [N]]   (default ../../build, no cross-check)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
n=${2:-0}
cd "$here"
grep -v '^set seeds' sexlim.cmd > study.cmd
"$build/kinroll-power" study.cmd -n 1000 --seeds 1 2 3 --test rg sex --nfam 2500,5000,10000,20000 \
    --plot power.png > power.txt
cat power.txt
if [ "$n" -gt 0 ]; then
    "$build/kinroll-power" study.cmd -n "$n" --seeds 1 2 3 --test rg --nfam 10000 --files --out openmx \
        --tsv openmx.tsv > /dev/null
    Rscript sexlim.R --replicate openmx/r*/twins.tsv > openmx_fits.txt
    Rscript power.R openmx.tsv openmx_fits.txt
fi
