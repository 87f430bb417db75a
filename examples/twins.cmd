# A twin study: 400 MZ-twin families and 600 ordinary families of 2 children.
# The trait: a major gene (VQ 0.2), polygenes (VA 0.3 on 6 loci), an
# environment shared by each family (VC 0.1) and one of each person's own
# (VE 0.4): MZ twins correlate about 0.6 and ordinary sibs about 0.35.
set seeds 1234 5678 9012
set nfam 1000
set nsibs 2
set mzfam 400
set nqtl 6
set va 0.3 0.2 0.1 0.4
# Six markers 10 cM apart, the trait locus between the third and the fourth.
set map 0 10 20 30 40 50
set qtl 25
set nall 6
# Write the trait-locus genotypes too.
set print 1
simulate twins.ped
write loc twins.in twins.ped
