# The judge of kinroll-power's fits: OpenMx fits the same twin models to the twin table of every
# replicate folder that kinroll-power --files wrote, and each replicate's chi-square of the test
# must equal kinroll-power's (its --tsv) within 1e-5 x max(1, chi-square), with the same count of
# replicates below alpha.
# Usage: Rscript judge_openmx.R DIR TSV normal|threshold [CLASSES]
suppressMessages(library(OpenMx))
mxOption(key = "Number of Threads", value = 1)
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
kind <- args[3]
alpha <- 0.05
ours <- read.delim(args[2])
# The normal models, path() and fit() of examples/power (its twin_models.R, named by judge.sh).
source(Sys.getenv("KINROLL_TWIN_MODELS_R"))

# The liability-threshold models: means 0, the liability's variance A + C + E held at 1 by a
# constraint, the thresholds shared by both twins and both groups.
threshold_group <- function(name, r, data, paths, nclass) {
    d <- data[data$zyg == name, vars]
    levels <- if (nclass == 2) 0:1 else seq_len(nclass)   # as the twin table writes the classes
    for (v in vars) d[[v]] <- mxFactor(d[[v]], levels = levels)
    mxModel(name, paths, mxMatrix("Full", 1, 1, FALSE, r, name = "r"),
        mxMatrix("Full", 1, 2, FALSE, 0, name = "expMean"),
        mxMatrix("Full", nclass - 1, 2, TRUE, rep(qnorm(seq_len(nclass - 1) / nclass), 2),
                 labels = rep(paste0("t", seq_len(nclass - 1)), 2), name = "expThre"),
        mxAlgebra(a * a, name = "A"), mxAlgebra(c * c, name = "C"), mxAlgebra(e * e, name = "E"),
        mxAlgebra(rbind(cbind(A + C + E, r * A + C), cbind(r * A + C, A + C + E)), name = "expCov"),
        mxConstraint(A + C + E == 1, name = "unit"),
        mxExpectationNormal("expCov", "expMean", dimnames = vars, thresholds = "expThre"), mxFitFunctionML(),
        mxData(d, type = "raw"))
}

judged_model <- function(data, with_c) {
    if (kind == "normal") twin_model(data, with_c)
    else twin_model_of(with_c, function(n, r, paths) threshold_group(n, r, data, paths, as.integer(args[4])))
}
if (kind == "threshold") mxOption(key = "mvnRelEps", value = 1e-9)

bad <- 0
worst <- 0
hits_ours <- 0
hits_openmx <- 0
for (i in seq_len(nrow(ours))) {
    k <- ours$replicate[i]
    tw <- read.delim(file.path(dir, sprintf("r%04d", k), "twins.tsv"))
    ace <- fit(judged_model(tw, TRUE))
    ae <- fit(judged_model(tw, FALSE))
    theirs <- max(0, ae$output$Minus2LogLikelihood - ace$output$Minus2LogLikelihood)
    mine <- ours$C_chisq[i]
    if (!is.na(mine)) worst <- max(worst, abs(mine - theirs) / max(1, theirs))
    if (is.na(mine) || abs(mine - theirs) > 1e-5 * max(1, theirs)) {
        bad <- bad + 1
        cat(sprintf("replicate %d: kinroll-power %.8g, OpenMx %.8g (status %d, %d)\n", k, mine, theirs,
                    ace$output$status$code, ae$output$status$code))
    }
    hits_ours <- hits_ours + (ours$C_p_chisq1[i] < alpha)
    hits_openmx <- hits_openmx + (pchisq(theirs, 1, lower.tail = FALSE) < alpha)
}
cat(sprintf("%d replicates (%s): %d chi-squares apart (largest difference %.2g x max(1, chi-square)); below %.2f: kinroll-power %d, OpenMx %d\n",
            nrow(ours), kind, bad, worst, alpha, hits_ours, hits_openmx))
if (bad > 0 || hits_ours != hits_openmx) quit(status = 1)
