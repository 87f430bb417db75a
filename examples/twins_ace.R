# ACE and AE twin models of the twin table (kinroll-export twins.in --twins twins.tsv) with
# OpenMx, and the likelihood-ratio test of C. Run in this folder: Rscript twins_ace.R
suppressMessages(library(OpenMx))
tw   <- read.delim("twins.tsv")
vars <- c("trait_T1", "trait_T2")
path <- function(name, start) mxMatrix("Full", 1, 1, TRUE, start, labels = paste0(name, "_path"), name = name)
ace  <- list(path("a", 0.7), path("c", 0.3), path("e", 0.6),
             mxMatrix("Full", 1, 2, TRUE, 0, labels = c("mean", "mean"), name = "expMean"),
             mxAlgebra(a * a, name = "A"), mxAlgebra(c * c, name = "C"), mxAlgebra(e * e, name = "E"))
# One group per zygosity: twin correlation r of the additive part, 1 for MZ and 1/2 for DZ pairs.
group <- function(name, r) mxModel(name, ace, mxMatrix("Full", 1, 1, FALSE, r, name = "r"),
    mxAlgebra(rbind(cbind(A + C + E, r * A + C), cbind(r * A + C, A + C + E)), name = "expCov"),
    mxExpectationNormal("expCov", "expMean", dimnames = vars), mxFitFunctionML(),
    mxData(tw[tw$zyg == name, vars], type = "raw"))
fitACE <- mxRun(mxModel("ACE", group("MZ", 1), group("DZ", 0.5), mxFitFunctionMultigroup(c("MZ", "DZ"))),
                silent = TRUE)
# AE: the same model with c fixed at 0.
fitAE <- mxRun(omxSetParameters(mxRename(fitACE, "AE"), labels = "c_path", free = FALSE, values = 0), silent = TRUE)
for (fit in list(fitACE, fitAE)) {
    v <- mxEval(c(A, C, E), fit$MZ)
    cat(sprintf("%-3s A %.3f  C %.3f  E %.3f  -2lnL %.3f\n", fit$name, v[1], v[2], v[3], fit$output$Minus2LogLikelihood))
}
lrt <- mxCompare(fitACE, fitAE)
cat(sprintf("LRT of C: chi-square %.3f, df %d, p %.4f\n", lrt$diffLL[2], lrt$diffdf[2], lrt$p[2]))
