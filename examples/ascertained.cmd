# An ascertained two-class trait: a disease of prevalence 0.1 with a major
# gene, polygenes and environment (variances summing to 1, the liability scale
# of the prevalence), in sibships of three; only families with at least two
# affected children are kept.
set seeds 4321 8765 2109
set va 0.3 0.3 0.0 0.4
set prevalence 0.1
set high 2
set nsibs 3
set mzfam 0
set nfam 500
set map 0 5 10 15 20 25 30
set qtl 12
simulate ascertained.ped
write loc ascertained.in ascertained.ped
