# The normal twin models of the power example in OpenMx, shared by power.R and kinroll-power's
# OpenMx judge (tests/power/judge_openmx.R): one mean for every twin, paths a, c and e, the MZ
# and DZ groups of the twin table (zyg); a fit that OpenMx does not call converged (status above
# 1) is tried again from other starts.
vars <- c("trait_T1", "trait_T2")
path <- function(name, start, free = TRUE)
    mxMatrix("Full", 1, 1, free, start, labels = paste0(name, "_path"), name = name)
group <- function(name, r, data, paths)
    mxModel(name, paths, mxMatrix("Full", 1, 1, FALSE, r, name = "r"),
        mxMatrix("Full", 1, 2, TRUE, 0, labels = c("mean", "mean"), name = "expMean"),
        mxAlgebra(a * a, name = "A"), mxAlgebra(c * c, name = "C"), mxAlgebra(e * e, name = "E"),
        mxAlgebra(rbind(cbind(A + C + E, r * A + C), cbind(r * A + C, A + C + E)), name = "expCov"),
        mxExpectationNormal("expCov", "expMean", dimnames = vars), mxFitFunctionML(),
        mxData(data[data$zyg == name, vars], type = "raw"))
# ACE (with_c) or AE, the groups made by `make(name, r, paths)`.
twin_model_of <- function(with_c, make) {
    paths <- list(path("a", 0.6), path("c", if (with_c) 0.4 else 0, free = with_c), path("e", 0.7))
    mxModel(if (with_c) "ACE" else "AE", make("MZ", 1, paths), make("DZ", 0.5, paths),
            mxFitFunctionMultigroup(c("MZ", "DZ")))
}
twin_model <- function(data, with_c) twin_model_of(with_c, function(n, r, paths) group(n, r, data, paths))
fit <- function(model) {
    f <- mxRun(model, silent = TRUE, suppressWarnings = TRUE)
    if (f$output$status$code > 1)
        invisible(capture.output(f <- mxTryHard(model, extraTries = 10, silent = TRUE, bestInitsOutput = FALSE)))
    if (f$output$status$code > 1) warning(model$name, ": OpenMx status ", f$output$status$code)
    f
}
