#!/usr/bin/env bash
# kinroll-power's chi-squares against OpenMx's on the same replicate files: the first 200
# replicates of examples/power (ACE against AE, normal), 30 replicates of a binary trait and 10 of
# a trait of three classes (the liability-threshold ACE against AE, OpenMx's mvnRelEps tightened),
# and 4 replicates of examples/sexlim's study at 3000 families (the test of rg = 1, by sexlim.R).
# Usage: judge.sh KINROLL_POWER EXAMPLES_POWER_DIR
set -euo pipefail
power=$1
example=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! Rscript -e 'suppressMessages(library(OpenMx))' >/dev/null 2>&1; then
    echo "R with OpenMx is not installed: the judge is skipped"
    exit 77
fi
export KINROLL_TWIN_MODELS_R="$example/twin_models.R"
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
# The sex-limitation models: the test of rg = 1 on 4 replicates of 3000 families, a third with an
# MZ pair, against examples/sexlim/sexlim.R --replicate on the same twin tables.
grep -v '^set seeds' "$example/../sexlim/sexlim.cmd" |
    sed 's/^set nfam .*/set nfam 3000/; s/^set mzfam .*/set mzfam 1000/' > sexlim.cmd
"$power" sexlim.cmd -n 4 --seeds 2026 12 26 --test rg --files --out sexlim --tsv sexlim.tsv >/dev/null
Rscript "$example/../sexlim/sexlim.R" --replicate --no-intervals sexlim/r000[1-4]/twins.tsv > sexlim_openmx.txt
awk -F'\t' 'NR == FNR { theirs[FNR] = $1; p[FNR] = $2; next }
    FNR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    {
        k = FNR - 1; mine = $col["rg_chisq"]; d = mine - theirs[k]; if (d < 0) d = -d
        scale = theirs[k] > 1 ? theirs[k] : 1
        if (d > 1e-5 * scale) { printf "replicate %d: kinroll-power %s, OpenMx %s\n", k, mine, theirs[k]; bad++ }
        if (d / scale > worst) worst = d / scale
        ours += $col["rg_p_chisq1"] < 0.05; openmx += p[k] < 0.05; n++
    }
    END {
        printf "%d replicates (sex limitation, rg): %d chi-squares apart (largest difference %.2g x max(1, chi-square)); below 0.05: kinroll-power %d, OpenMx %d\n", n, bad, worst, ours, openmx
        exit (bad > 0 || ours != openmx || n != 4)
    }' <(tr ' ' '\t' < sexlim_openmx.txt) sexlim.tsv
