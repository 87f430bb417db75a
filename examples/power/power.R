# The power of a twin study to detect the shared environment C: ACE and AE fitted with OpenMx to
# the twin table of every replicate of a kinroll-replicate run, the test of dropping C by
# chi-square(1) and by the 50:50 mixture of chi-square(0) and chi-square(1), and a plot.
# Usage: Rscript power.R DIR   (DIR as kinroll-replicate --out gave it; each replicate's folder
# holds twins.tsv from kinroll-export --twins). Writes DIR/power.tsv and DIR/power.png.
suppressMessages(library(OpenMx))
mxOption(key = "Number of Threads", value = 1)
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript power.R DIR")
dir <- args[1]
truth <- c(A = 0.3, C = 0.2, E = 0.5)
alpha <- 0.05

record <- read.delim(file.path(dir, "replicates.tsv"), colClasses = "character")
done <- record[record$status == "0" & record$error == "", ]
if (nrow(done) == 0) stop("no replicate succeeded in ", dir)

# The models (twin_models.R, beside this script).
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "twin_models.R"))

rows <- lapply(seq_len(nrow(done)), function(i) {
    tw <- read.delim(file.path(dir, done$folder[i], "twins.tsv"))
    ace <- fit(twin_model(tw, TRUE))
    ae <- fit(twin_model(tw, FALSE))
    est_ace <- mxEval(c(A, C, E), ace$MZ)
    est_ae <- mxEval(c(A, E), ae$MZ)
    stat <- max(0, ae$output$Minus2LogLikelihood - ace$output$Minus2LogLikelihood)
    data.frame(replicate = as.integer(done$replicate[i]), folder = done$folder[i],
               A_ace = est_ace[1], C_ace = est_ace[2], E_ace = est_ace[3], m2ll_ace = ace$output$Minus2LogLikelihood,
               A_ae = est_ae[1], E_ae = est_ae[2], m2ll_ae = ae$output$Minus2LogLikelihood,
               chisq = stat, p_chisq1 = pchisq(stat, 1, lower.tail = FALSE),
               p_mixture = if (stat > 0) 0.5 * pchisq(stat, 1, lower.tail = FALSE) else 1)
})
res <- do.call(rbind, rows)
numbers <- sapply(res, is.double)
res_out <- res
res_out[numbers] <- lapply(res[numbers], signif, digits = 6)
write.table(res_out, file.path(dir, "power.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)

# The expected power: the non-centrality is the -2 log-likelihood difference of AE fitted to the
# true covariance matrices of 300 MZ and 300 DZ pairs (each pair adds n [tr(S^-1 T) + log|S| - log|T| - 2]).
n_mz <- sum(read.delim(file.path(dir, done$folder[1], "twins.tsv"))$zyg == "MZ")
n_dz <- sum(read.delim(file.path(dir, done$folder[1], "twins.tsv"))$zyg == "DZ")
cov_of <- function(a, c, e, r) matrix(c(a + c + e, r * a + c, r * a + c, a + c + e), 2)
discrepancy <- function(S, T) sum(diag(solve(S, T))) + log(det(S)) - log(det(T)) - 2
ncp_of <- function(p) n_mz * discrepancy(cov_of(p[1], 0, p[2], 1), cov_of(truth[1], truth[2], truth[3], 1)) +
                      n_dz * discrepancy(cov_of(p[1], 0, p[2], 0.5), cov_of(truth[1], truth[2], truth[3], 0.5))
ncp <- optim(c(0.5, 0.5), ncp_of, method = "L-BFGS-B", lower = c(1e-6, 1e-6))$value
expected <- c(chisq1 = pchisq(qchisq(1 - alpha, 1), 1, ncp, lower.tail = FALSE),
              mixture = pchisq(qchisq(1 - 2 * alpha, 1), 1, ncp, lower.tail = FALSE))

cat(sprintf("%d replicates of %d MZ and %d DZ pairs (%s); true A %.2f, C %.2f, E %.2f\n",
            nrow(res), n_mz, n_dz, dir, truth[1], truth[2], truth[3]))
cat(sprintf("mean estimates (ACE): A %.3f, C %.3f, E %.3f\n", mean(res$A_ace), mean(res$C_ace), mean(res$E_ace)))
cat(sprintf("non-centrality of the test of C: %.2f (from the true covariances)\n", ncp))
for (test in c("chisq1", "mixture")) {
    p <- if (test == "chisq1") res$p_chisq1 else res$p_mixture
    hits <- sum(p < alpha)
    ci <- binom.test(hits, length(p))$conf.int
    cat(sprintf("power at %.2f, %-8s %d of %d = %.3f (95%% CI %.3f to %.3f); expected %.3f\n", alpha,
                if (test == "chisq1") "chi2(1):" else "mixture:", hits, length(p), hits / length(p), ci[1], ci[2],
                expected[test]))
}

png(file.path(dir, "power.png"), width = 1000, height = 450, res = 100)
par(mfrow = c(1, 2), mar = c(4, 4, 3, 1))
est <- res[, c("A_ace", "C_ace", "E_ace")]
boxplot(est, names = c("A", "C", "E"), ylab = "estimate (ACE)", col = "grey90", ylim = c(0, 1.15 * max(est, truth)),
        main = sprintf("Estimates over %d replicates", nrow(res)))
stripchart(est, vertical = TRUE, method = "jitter", pch = 16, cex = 0.5, col = "#00000060", add = TRUE)
points(1:3, truth, pch = 4, cex = 2.5, lwd = 3, col = "red")
legend("topright", legend = "true value", pch = 4, col = "red", pt.lwd = 3, bty = "n")
plot(sort(res$p_chisq1), ppoints(nrow(res)), type = "s", log = "x", xlim = c(min(1e-4, res$p_mixture), 1),
     xlab = "p of dropping C", ylab = "proportion of replicates with p below", main = "p-values: chi2(1) and mixture")
lines(sort(res$p_mixture), ppoints(nrow(res)), type = "s", col = "blue")
abline(v = alpha, lty = 2)
legend("topleft", legend = c("chi2(1)", "50:50 mixture", "0.05"), col = c("black", "blue", "black"),
       lty = c(1, 1, 2), bty = "n")
invisible(dev.off())
cat("wrote", file.path(dir, "power.tsv"), "and", file.path(dir, "power.png"), "\n")
