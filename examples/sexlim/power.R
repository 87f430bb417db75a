# Gathers the replicates of power.sh: for each design, the power of the likelihood-ratio test of
# rg = 1 at the 5% level (1 df), the mean of each estimate and the share of the replicates whose
# 95% likelihood-based interval holds the simulated value; the table in power.tsv, the power
# curve in power.png.
# Usage: Rscript power.R DIR...
dirs  <- commandArgs(TRUE)
truth <- c(Af = 0.5, Cf = 0.2, Ef = 0.3, Am = 0.3, Cm = 0.3, Em = 0.4, rg = 0.5)
rows <- lapply(dirs, function(d) {
    fits <- Sys.glob(file.path(d, "r*", "fit.txt"))
    v <- do.call(rbind, lapply(fits, function(f) scan(f, quiet = TRUE)))
    est <- v[, 2 + 3 * (seq_along(truth) - 1) + 2]
    lo  <- v[, 2 + 3 * (seq_along(truth) - 1) + 1]
    hi  <- v[, 2 + 3 * (seq_along(truth) - 1) + 3]
    # A profile bound that OpenMx cannot find for rg lies at its box, -1 or 1; for the variance
    # components such a replicate is left out of that share.
    lo[is.na(lo[, 7]), 7] <- -1
    hi[is.na(hi[, 7]), 7] <- 1
    cover <- colMeans(lo <= rep(truth, each = nrow(v)) & rep(truth, each = nrow(v)) <= hi, na.rm = TRUE)
    fam <- as.integer(sub(".*_", "", d))
    data.frame(families = fam, replicates = nrow(v), power = mean(v[, 2] < 0.05),
               mean_rg = mean(est[, 7]), t(setNames(round(cover, 3), paste0("cover_", names(truth)))))
})
tab <- do.call(rbind, rows)
write.table(tab, "power.tsv", sep = "\t", quote = FALSE, row.names = FALSE)
print(tab, row.names = FALSE)
png("power.png", width = 640, height = 480)
se <- sqrt(tab$power * (1 - tab$power) / tab$replicates)
plot(tab$families, tab$power, type = "b", pch = 19, ylim = c(0, 1), log = "x",
     xlab = "families (half with an MZ pair)", ylab = "power at the 5% level",
     main = "Test of rg = 1 (simulated rg 0.5), 5-group sex-limitation ACE")
arrows(tab$families, pmax(0, tab$power - 2 * se), tab$families, pmin(1, tab$power + 2 * se),
       angle = 90, code = 3, length = 0.04)
abline(h = 0.05, lty = 3)
invisible(dev.off())
