#!/usr/bin/env bash
# kinroll-power's chi-squares against OpenMx's on the same replicate files: the first 200
# replicates of examples/power (ACE against AE, normal), 30 replicates of a binary trait and 10 of
# a trait of three classes (the liability-threshold ACE against AE, OpenMx's mvnRelEps tightened).
# Usage: judge.sh KINROLL_POWER EXAMPLES_POWER_DIR
set -euo pipefail
power=$1
example=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! Rscript -e 'suppressMessages(library(OpenMx))' >/dev/null 2>&1; then
    echo "R with OpenMx is not installed: the judge is skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$example/power.cmd" .
"$power" power.cmd -n 200 --seeds 2024 7 1999 --files --out normal --tsv normal.tsv >/dev/null
Rscript "$here/judge_openmx.R" normal normal.tsv normal
cat > binary.cmd <<'STUDY'
# A binary trait over a normal liability: VA 0.4, VC 0.2, VE 0.4, prevalence 0.3.
set nfam 1000
set nsibs 2
set mzfam 500
set nqtl 10
set va 0.4 0.0 0.2 0.4
set prevalence 0.3
simulate bin.ped
write loc bin.in bin.ped
STUDY
"$power" binary.cmd -n 30 --seeds 11 22 33 --files --out binary --tsv binary.tsv >/dev/null
Rscript "$here/judge_openmx.R" binary binary.tsv threshold 2
cat > three.cmd <<'STUDY'
# Three classes over a normal liability: VA 0.5, VC 0.1, VE 0.4, class shares 0.5, 0.3, 0.2.
set nfam 600
set nsibs 2
set mzfam 300
set nqtl 10
set va 0.5 0.0 0.1 0.4
set prevalence 0.5 0.3 0.2
simulate three.ped
write loc three.in three.ped
STUDY
"$power" three.cmd -n 10 --seeds 3 4 5 --files --out three --tsv three.tsv >/dev/null
Rscript "$here/judge_openmx.R" three three.tsv threshold 3
