# The cross-check of power.sh: OpenMx's fits of sexlim.R --replicate (one line a replicate: the
# chi-square of rg = 1 and its p, then the lower bound, estimate and upper bound of Af Cf Ef Am Cm
# Em rg) beside kinroll-power's (its --tsv) on the same replicates: the largest difference of the
# chi-squares, the power by both, and the share of the replicates whose 95% interval holds each
# simulated value (a profile bound OpenMx cannot find for rg is taken at -1 or 1).
# Usage: Rscript power.R KINROLL_POWER.tsv OPENMX_FITS.txt
args  <- commandArgs(TRUE)
ours  <- read.delim(args[1])
v     <- as.matrix(read.table(args[2]))
truth <- c(Af = 0.5, Cf = 0.2, Ef = 0.3, Am = 0.3, Cm = 0.3, Em = 0.4, rg = 0.5)
lo <- v[, 2 + 3 * (seq_along(truth) - 1) + 1]
hi <- v[, 2 + 3 * (seq_along(truth) - 1) + 3]
lo[is.na(lo[, 7]), 7] <- -1
hi[is.na(hi[, 7]), 7] <- 1
cover <- colMeans(lo <= rep(truth, each = nrow(v)) & rep(truth, each = nrow(v)) <= hi, na.rm = TRUE)
cat(sprintf("%d replicates of %d families: chi-squares of rg = 1 apart by at most %.2g x max(1, chi-square)\n",
            nrow(v), ours$nfam[1], max(abs(ours$rg_chisq - v[, 1]) / pmax(1, v[, 1]))))
cat(sprintf("power at 0.05 by chi2(1): kinroll-power %.3f, OpenMx %.3f\n", mean(ours$rg_p_chisq1 < 0.05), mean(v[, 2] < 0.05)))
cat("coverage of OpenMx's 95% intervals:\n")
print(round(setNames(cover, names(truth)), 3))
