# Five-group sex-limitation models fitted with OpenMx to kinroll's twin table (MZFF, MZMM, DZFF,
# DZMM, DZOS with the male twin first):
#   ACE by sex, rg free   the female and male A, C and E and the genetic correlation rg of the
#                         opposite-sex pairs (rc fixed at 1: twins cannot tell rg from rc);
#   rg = 1                the same with the same genes in both sexes (the test of rg);
#   scalar                the male components a constant k^2 times the female ones, rg = 1;
#   no sex difference     one A, C and E for both sexes, rg = 1.
# Means are free by sex in every model.
# Usage: Rscript sexlim.R [TWINS.tsv...] [--replicate [--no-intervals]]
# (--replicate: one line for each table, a replicate of a power study: the likelihood-ratio test
# of rg = 1, chisq and p, then the lower bound, estimate and upper bound of Af Cf Ef Am Cm Em rg;
# --no-intervals: the test alone.)
suppressMessages(library(OpenMx))
args  <- commandArgs(TRUE)
quiet <- "--replicate" %in% args
intervals <- !("--no-intervals" %in% args)
files <- setdiff(args, c("--replicate", "--no-intervals"))
if (length(files) == 0) files <- "twins.tsv"
tw    <- read.delim(files[1])
vars  <- c("trait_T1", "trait_T2")
# The paths are held at 0 or above: a path's sign is otherwise free, and a male path below 0 would
# turn "rg = 1" into rg = -1 in the opposite-sex pairs.
path  <- function(name, start) mxMatrix("Full", 1, 1, TRUE, start, labels = paste0(name, "_p"), lbound = 0, name = name)
fixed <- function(name, value) mxMatrix("Full", 1, 1, FALSE, value, name = name)

# The paths of each sex, the genetic correlation and the means; `scalar` and `same` tie the male
# paths to the female ones.
top <- function(rg_free, male_paths) {
    mxModel("top",
        path("af", 0.6), path("cf", 0.4), path("ef", 0.5),
        male_paths,
        if (rg_free) mxMatrix("Full", 1, 1, TRUE, 0.5, labels = "rg_p", lbound = -1, ubound = 1, name = "rg")
        else fixed("rg", 1),
        mxMatrix("Full", 1, 1, TRUE, 0, labels = "mean_f", name = "mf"),
        mxMatrix("Full", 1, 1, TRUE, 0, labels = "mean_m", name = "mm"),
        mxAlgebra(af * af, name = "Af"), mxAlgebra(cf * cf, name = "Cf"), mxAlgebra(ef * ef, name = "Ef"),
        mxAlgebra(am * am, name = "Am"), mxAlgebra(cm * cm, name = "Cm"), mxAlgebra(em * em, name = "Em"))
}
free_male   <- list(path("am", 0.6), path("cm", 0.4), path("em", 0.5))
scalar_male <- list(path("k", 1), mxAlgebra(k * af, name = "am"), mxAlgebra(k * cf, name = "cm"),
                    mxAlgebra(k * ef, name = "em"))
same_male   <- list(mxAlgebra(af, name = "am"), mxAlgebra(cf, name = "cm"), mxAlgebra(ef, name = "em"))

# One group: x the first twin's sex, y the second's; r the pair's share of A (MZ 1, DZ 1/2).
group <- function(name, x, y, r) {
    v <- function(s) paste0("top.A", s, " + top.C", s, " + top.E", s)
    a <- if (x == y) paste0("top.A", x) else "top.rg * top.am * top.af"
    cc <- if (x == y) paste0("top.C", x) else "top.cm * top.cf"
    cov <- sprintf("rbind(cbind(%s, %g * %s + %s), cbind(%g * %s + %s, %s))", v(x), r, a, cc, r, a, cc, v(y))
    d <- tw[tw$zygosity == name, vars]
    mxModel(name,
        mxAlgebraFromString(cov, name = "expCov", dimnames = list(vars, vars)),
        mxAlgebraFromString(sprintf("cbind(top.m%s, top.m%s)", x, y), name = "expMean", dimnames = list(NULL, vars)),
        mxData(d, type = "raw"), mxExpectationNormal("expCov", "expMean"), mxFitFunctionML())
}
groups <- function() list(group("MZFF", "f", "f", 1), group("MZMM", "m", "m", 1), group("DZFF", "f", "f", 0.5),
                         group("DZMM", "m", "m", 0.5), group("DZOS", "m", "f", 0.5))
names_of <- c("MZFF", "MZMM", "DZFF", "DZMM", "DZOS")
build <- function(name, rg_free, male, ci = NULL) {
    m <- mxModel(name, top(rg_free, male), groups(), mxFitFunctionMultigroup(names_of))
    if (!is.null(ci)) m <- mxModel(m, mxCI(ci))
    m
}
run <- function(m, intervals = FALSE) suppressMessages(mxRun(m, intervals = intervals, silent = TRUE))
# rg = 1 is fitted from the default start and from the estimates of the model with rg free, and
# the better fit kept: its likelihood can have a second, lower maximum (A and C trading places in
# the opposite-sex pairs), which either start may find instead.
run_rg1 <- function(full) {
    m <- build("rg_1", FALSE, free_male)
    est <- coef(full)[setdiff(names(coef(full)), "rg_p")]
    a <- run(m)
    b <- run(omxSetParameters(m, labels = names(est), values = est))
    if (b$output$Minus2LogLikelihood < a$output$Minus2LogLikelihood) b else a
}

cis  <- c("top.Af", "top.Cf", "top.Ef", "top.Am", "top.Cm", "top.Em", "top.rg")
if (quiet) {
    for (f in files) {
        tw   <- read.delim(f)
        full <- run(build("ACE_by_sex", TRUE, free_male, if (intervals) cis), intervals = intervals)
        rg1  <- run_rg1(full)
        t    <- mxCompare(full, rg1)
        ci   <- if (intervals) sprintf("%.6f", t(full$output$confidenceIntervals[, c("lbound", "estimate", "ubound")]))
        cat(sprintf("%.8f %.6g", t$diffLL[2], t$p[2]), ci, "\n")
    }
    quit(save = "no")
}
full <- run(build("ACE_by_sex", TRUE, free_male, cis), intervals = TRUE)
rg1  <- run_rg1(full)
scal <- run(build("scalar", FALSE, scalar_male))
same <- run(build("no_sex_difference", FALSE, same_male))

cat(sprintf("%d pairs: %s\n", nrow(tw), paste(sprintf("%s %d", names_of, sapply(names_of, function(z) sum(tw$zygosity == z))), collapse = ", ")))
cat("\nACE by sex, rg free (95% likelihood-based intervals):\n")
ci <- full$output$confidenceIntervals
rownames(ci) <- c("A female", "C female", "E female", "A male", "C male", "E male", "rg")
print(round(ci[, c("lbound", "estimate", "ubound")], 3))
cat("\n")
print(mxCompare(full, list(rg1, scal, same))[, c("base", "comparison", "ep", "minus2LL", "df", "diffLL", "diffdf", "p")],
      digits = 4, row.names = FALSE)
