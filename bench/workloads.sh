# The benchmark workloads: each prints the command lines of one run.
markers_1cm=$(seq -s ' ' 0 58)                                  # 59 markers 1 cM apart
markers_2_5cm=$(awk 'BEGIN { for (i = 0; i < 59; i++) printf "%s%g", (i ? " " : ""), i * 2.5 }')

workload_a() {
    printf '%s\n' "set seeds 1 2 3" "set nfam 200000" "set mzfam 100000" "simulate a.ped"
}
workload_b() {
    printf '%s\n' "set seeds 1 2 3" "set map $markers_1cm" "set nall 10" "set nsibs 8" "set mzfam 2500" \
        "set halfsibs 2500" "set nqtl 10" "set va 0.3 0.2 0.1 0.4" "set print 2" "set nfam 20000" "simulate b.ped"
}
workload_c() {
    printf '%s\n' "set seeds 1 2 3" "set prevalence 0.05" "set high 2" "set nfam 5000" "simulate c.ped"
}
workload_d() {
    printf '%s\n' "set seeds 1 2 3" "set map $markers_2_5cm" "set nall 2" "set mzfam 0" "set nfam 100000" "simulate d.ped"
}
workload_p() {
    printf '%s\n' "set seeds 1 2 3" "set map $markers_2_5cm" "set nall 2" "read families p.fam" "simulate p.ped"
}
workload_g() {
    printf '%s\n' "set seeds 1 2 3" "read map g.map" "set genotypes bed" "set mzfam 0" "set nfam 10000" "simulate g.ped"
}
# Files a workload reads, put in its run directory (the argument) before it runs.
workload_files() { cp "$root/bench/p.fam" "$1/"; awk -f "$root/bench/g_map.awk" >"$1/g.map"; }
nfam_a=200000; nfam_b=20000; nfam_c=5000; nfam_d=100000; nfam_p=100000; nfam_g=10000
what_a="default model, 200000 families, 100000 MZ"
what_b="59 markers 1 cM, 10 alleles, 8 sibs, MZ+HS, print 2"
what_c="prevalence 0.05, 2 high probands, 5000 families"
what_d="59 markers 2.5 cM, 2 alleles, no MZ, 100000 families"
what_p="extended twin families of 16, 59 markers, 100000"
what_g="100000 SNPs on 22 autosomes to .bed, 10000 families"
