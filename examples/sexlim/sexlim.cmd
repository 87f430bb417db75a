# A sex-limitation twin study of a twin registry's design: 20000 families of 2 children, a third
# (6667) with an MZ pair. Females: VA 0.5, VC 0.2, VE 0.3; males: mean +0.3, VA 0.3, VC 0.3,
# VE 0.4; the male and female polygenic values correlate 0.5 (rg), the family environments fully
# (rc 1). No trait locus (vq 0): twins alone cannot tell rg from rc, and a locus that both sexes
# share would raise the fitted genetic correlation above rg. 10 polygenes come near a normal A.
set seeds 2026 12 26
set nfam 20000
set nsibs 2
set mzfam 6667
set nqtl 10
set va 0.5 0 0.2 0.3
set males 0.3 0.3 0.3 0.4
set rg 0.5
simulate sexlim.ped
write loc sexlim.in sexlim.ped
