# A twin power study: 300 MZ and 300 DZ families of two children.
# VA 0.3 (ten polygenes), VC 0.2 shared by each family, VE 0.5 of
# each person's own, no major gene (VQ 0); DZ pairs are full sibs.
# kinroll-replicate puts "set seeds" before these lines.
set nfam 600
set nsibs 2
set mzfam 300
set nqtl 10
set va 0.3 0.0 0.2 0.5
simulate power.ped
write loc power.in power.ped
