#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into DIR/interpreter, DIR/layout, DIR/values and
# DIR/tools: the example command files and the standard input of every end-to-end case; every
# layout string of the program with a mix of items; number words of all the kinds the readers
# know; and runs of kinroll (script, "@@", pedigree file) of each kind of trait, with the damaged
# files that once crashed the tools.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:?usage: seed_corpus.sh DIR}"
mkdir -p "$out/interpreter" "$out/layout" "$out/values" "$out/tools"

# Interpreter: command scripts.
for f in "$root"/examples/*.cmd; do
    [ -e "$f" ] && cp "$f" "$out/interpreter/example_$(basename "$f" .cmd)"
done
for f in "$root"/tests/e2e/cases/*.case; do
    name="$(basename "$f" .case)"
    # The stdin and stdin-noeol sections, joined; the last line of a noeol section loses its line end.
    LC_ALL=C awk '
        /^--- / { if (insec && noeol && have) { printf "%s", last } else if (insec && have) { print last }
                  insec = ($2 == "stdin" || $2 == "stdin-noeol"); noeol = ($2 == "stdin-noeol"); have = 0; next }
        insec { if (have) print last; last = $0; have = 1 }
        END { if (insec && have) { if (noeol) printf "%s", last; else print last } }
    ' "$f" > "$out/interpreter/case_$name"
    [ -s "$out/interpreter/case_$name" ] || rm -f "$out/interpreter/case_$name"
done

# Layout: each layout string the program names, then items (see fuzz_layout.cpp for the coding).
items='\x00\x03QTL\x01\x2a\x00\x00\x00\x02\x6e\x86\x1b\xf0\xf9\x21\x09\x40\x00\x02ab\x01\xf9\xff\xff\xff'
items+='\x02\xad\xfa\x5c\x6d\x45\x4a\x93\xc0\x03\x00\x00\xc0\x3f\x02\x00\x00\x00\x00\x00\x00\xe0\x3f'
items+='\x01\x64\x00\x00\x00\x02\x3d\x0a\xd7\xa3\x70\xfd\x58\x40\x00\x0bSimulating \x01\xd2\x04\x00\x00'
items+='\x02\x2d\x43\x1c\xeb\xe2\x36\x3a\xbf\x02\x00\x00\x00\x00\x00\x00\xb0\x3f'
items+='\x02\x00\x00\x00\x00\x00\x00\xf0\x7f\x02\x00\x00\x00\x00\x00\x00\xf8\x7f'
items+='\x02\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x80\x02\x9c\x75\x00\x88\x3c\xe4\x37\x7e'
items+='\x01\x00\x00\x00\x00\x03\x00\x00\xe8\xc0'
texts='\x00\x03abc\x00\x00\x00\x14twenty characters   \x00\x01x'
n=0
grep -rhoE 'write_with_layout\([^,]+, "[^"]*"' "$root/src" | sed -E 's/.*, "//; s/"$//' | LC_ALL=C sort -u |
while IFS= read -r layout; do
    n=$((n + 1))
    printf '%s\n'"$items" "$layout" > "$out/layout/program_$n"
    printf '%s\n'"$texts" "$layout" > "$out/layout/texts_$n"
done
printf '(a,9999(9999(/)))\n\x00\x01a' > "$out/layout/deep_groups"
# Layouts that once hung, exhausted memory or overflowed a count (see test_layout_limits.cpp).
printf '(a,9999(9999(9999x)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_blank_overflow"
printf '(9999(a,9999(9999x)))\n\x00\x01a\x00\x01b\x00\x01a\x00\x01b' > "$out/layout/found_blank_pile"
printf '(9999(9999(9999(9999(/)))),a)\n\x00\x01a' > "$out/layout/found_endless_walk"
printf '(a,9999(9999(/)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_huge_plan"
printf '(a,99999%%(999(9999x)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_plan_disagrees"
printf '(I3.3,A6,F5.1,2X,$)\n\x01\x07\x00\x00\x00\x00\x02ab\x02\x00\x00\x00\x00\x00\x00\xe0\x3f' > "$out/layout/upper_case"

# Values: words the readers take and words they refuse (each padded with blanks to 20 columns).
k=0
for w in '' ' ' 'x' 'X' '.' '-' 'y' 'Y' 'n' 'N' 'xx' '12' '-12' '+7' '12,5' '1 5' '1.5' '1e3' '12x' '--5' \
         '2147483647' '-2147483648' '2147483648' '99999999999999999999' '0.25' '-3' '1e-2' '2.5D1' '.5' \
         '5.' '1,5' '1.2.3' '1e' '1-' 'abc' '1.5x' '1.5-3' '2+1' 'e5' '-0' '-0.0e7' '1e99999999' \
         '1e100000000' '0e999999999' '1e-400' '1e400' '  -  1 . 5 e - 3' 'nan' 'inf' '-inf' ',' '+,' \
         '0.1234567890123456789' '12345678901234567890'; do
    k=$((k + 1))
    printf '%s' "$w" > "$out/values/word_$k"
done

# Values, beyond 20 bytes: the shape files of the examples and of the end-to-end cases.
for f in "$root"/examples/shapes/*.fam; do
    cp "$f" "$out/values/shapes_$(basename "$f" .fam)"
done
for f in "$root"/tests/e2e/cases/*.case; do
    LC_ALL=C awk -v dir="$out/values" -v name="$(basename "$f" .case)" '
        /^--- / { insec = ($2 == "setup" && $3 ~ /\.fam$/); if (insec) file = dir "/shapes_" name "_" ++k; next }
        insec { print > file }
    ' "$f"
done

# Tools: a script of each trait form with a pedigree file of its columns.
summary_q='
# Phenotypic mean =   10.000 (SD=   1.000)

# QTL allele prop =     0.200
# QTL genot means =    -1.250    0.000    1.250

# VQ              =    0.500 (  50.0%)
# VA              =    0.100 (  10.0%)
# VC              =    0.200 (  20.0%)
# VE              =    0.200 (  20.0%)

'
loci='set locus mztwin qua
set locus trait TRAIT
set loc marker001 MARKER     0.00
set locus qtl MARKER   15.00
set loc marker002 MARKER    20.00
set locus qtl001 marker 1000.00
read pedigree p.ped
set ple -1
run
'
ped='     1      1      0      0 m 1    V1  4  4  1  2  4  4  1  1
     1      2      0      0 f 1    V2  3  1  2  2  2  3  2  1
     1      3      1      2 m 2    V3  0  0  1  2  0  0  1  1
     1      4      1      2 m 2    V4  4  3  1  2  4  2  1  1
     2      1      0      0 m 1    V1  2  1  1  1  1  4  1  2
     2      2      0      0 f 1    V2  2  2  2  2  2  3  2  2
     2      3      0      0 m 1    V3  5  6  1  2  5  6  2  2
     2      4      3      2 f 1    V4  5  2  2  2  6  3  2  2
     2      5      1      2 f 1    V1  1  2  1  2  1  2  1  2
'
seed() {  # NAME TRAIT-LINE-SUMMARY TRAIT MARKER V1 V2 V3 V4
    local s="${2}${loci//TRAIT/$3}"
    s="${s//MARKER/$4}"
    local p="${ped//V1/$5}"
    p="${p//V2/$6}"; p="${p//V3/$7}"; p="${p//V4/$8}"
    printf '%s@@\n%s' "$s" "$p" > "$out/tools/$1"
}
seed quantitative "$summary_q" qua "marker" "10.725941" "9.204038" "10.218276" "9.457251"
seed xlinked "${summary_q/(SD=   1.000)/(Female SD=   1.000; Male SD=   1.225)}" qua "xmarker" \
    "10.725941" "9.204038" "10.218276" "9.457251"
seed two_classes "${summary_q/Phenotypic mean =   10.000 (SD=   1.000)/Trait prevalence=    0.100}" aff "marker" \
    "n" "y" "n" "y"
seed three_classes "${summary_q/Phenotypic mean =   10.000 (SD=   1.000)/Proportions     =     0.300    0.400    0.300}" \
    qua "marker" "1.000000" "2.000000" "3.000000" "1.000000"
seed one_proportion "${summary_q/Phenotypic mean =   10.000 (SD=   1.000)/Proportions     =     1.000}" \
    qua "marker" "1.000000" "1.000000" "1.000000" "1.000000"
seed class_2_7 "${summary_q/Phenotypic mean =   10.000 (SD=   1.000)/Proportions     =     0.300    0.400    0.300}" \
    qua "marker" "2.700000" "2.000000" "3.000000" "1.000000"
seed big_allele "$summary_q" qua "marker" "10.725941" "9.204038" "10.218276" "9.457251"
sed -i 's/  2  3  2  1$/  2 2147483647  2  1/' "$out/tools/big_allele"
printf '%s@@\n' "$summary_q${loci//TRAIT/qua}" | sed 's/MARKER/marker/' > "$out/tools/no_families"
# With a run record after a second "@@" line (the record of a 2-family default run).
record='kinroll-run 1
version 1.0.0
seeds 1 2 3
pedigree plain
plevel 0
mean 0
va 0
vq 0.5
vc 0
ve 0.5
qtl_freq 0.5
mu11 -1
mu12 0
mu22 1
male_mu1 -1
male_mu2 1
nqtl 4
nclass -9999
prop
threshold
xlinked 0
qtl_pos 15
nmark 4
nloci 5
qtl_locus 3
locus_pos 0 10 15 20 30
theta 0 0.09063462346100909 0.047581290982020241 0.047581290982020241 0.09063462346100909
nall 4
allele_cum 0.25 0.5 0.75 1
het 0.75
nfam 2
nsibs 2
mzfam 0
halfsibs 0
nhigh 0
high_thresh 0
nlow 0
low_thresh 0
families_drawn 2
families_written 2
mz_drawn 0
mz_written 0
halfsib_drawn 0
halfsib_written 0
end complete
draws 188
draws_since_seeds 188
sha256 315cabeacdb85870a2a49ad2f4c6b68a38767d72ca2e720c86c806dfa2848af1
'
{ cat "$out/tools/quantitative"; printf '@@\n%s' "$record"; } > "$out/tools/with_record"
