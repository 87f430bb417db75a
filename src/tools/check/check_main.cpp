// kinroll-check: a simulated run held against the model summary at the head of its script, or
// against its run record.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "model/file_sha256.h"
#include "tools/check/check_loci.h"
#include "tools/check/check_record.h"
#include "tools/check/check_table.h"
#include "tools/reader/run_files.h"
#include "tools/reader/standard_output.h"
#include "tools/reader/tool_arguments.h"
#include "tools/reader/tool_version.h"

namespace {

constexpr const char* usage_text = "usage: kinroll-check SCRIPT [--selected] [--strict] [--pedigree FILE] [--record FILE]\n";

constexpr const char* help_text =
    "kinroll-check: check a simulated run against the model that made it.\n"
    "\n"
    "usage: kinroll-check SCRIPT [--selected] [--strict] [--pedigree FILE] [--record FILE]\n"
    "\n"
    "SCRIPT is the Linkwise script that `write loc` wrote; its \"#\" lines summarise the model,\n"
    "its locus lines declare the columns of the pedigree file that its \"read pedigree\" line\n"
    "names (looked for next to the script, then in the current directory).\n"
    "\n"
    "One row per check: observed value, expected value from the model summary, standard error\n"
    "(delete-one-family jackknife: relatives in a family may be correlated; a share's at the\n"
    "expected proportion), z, and ok, or CHECK when |z| is beyond the table's limit (4, or the\n"
    "Bonferroni bound that flags a correct run 1 time in 1000 over the rows with a z; a little\n"
    "more over few families: Student's t) or a count that should be exact is not:\n"
    "  counts of families, persons, MZ and half-sib families, and the shape of each family (no\n"
    "  families, or a family whose number of children differs from the others, is a CHECK);\n"
    "  Mendelian errors (expected 0); founders' trait mean and variance, or the founders' class\n"
    "  proportions from the liability model and the concordance of MZ pairs and sibs;\n"
    "  correlations of MZ pairs, full sibs, parents and offspring, spouses and half sibs; the\n"
    "  trait locus and polygenes when the file holds them; the co-twins (markers untyped or the\n"
    "  twin's, the twin's trait locus); founders' heterozygosity and allele frequencies of the\n"
    "  markers (observed only, without a run record's allele table); the recombination fraction\n"
    "  of each interval of the map from the fully informative meioses, against the map's Haldane\n"
    "  theta.\n"
    "A value the summary prints to three decimals is expected within them (0.002: 0.0015 to\n"
    "0.0025). No z over fewer than 20 families, for a class or allele expected fewer than 20\n"
    "times or empty, or when a rare trait-locus genotype carries the variance on few persons;\n"
    "the row says why.\n"
    "\n"
    "A run record (kinroll's `set record on`: PREFIX.run beside the pedigree file, PREFIX its\n"
    "name without a final \".ped\", or the file --record names) makes the expected values exact,\n"
    "from the settings at full precision; a run with selection is checked as with --selected;\n"
    "the counts of families, persons, founders, children, MZ and half-sib families are expected\n"
    "exactly, every family with the run's number of children; the row \"run record\" names it\n"
    "(CHECK when the script's summary is not of its run) and \"SHA-256, pedigree file\" says\n"
    "whether the file is as the run wrote it (a file cut or changed since is a CHECK). Without a\n"
    "record the families row says \"no run record: the number of families cannot be checked\".\n"
    "\n"
    "A run of family shapes (`read families`, with its record) is held to its shapes (counts\n"
    "of persons, founders, children and MZ families; \"families unlike their shape\") and its\n"
    "relatives to kinship: a row for each group of parent-offspring, siblings, MZ, DZ, half\n"
    "sibs, grandparent, avuncular, cousins, spouses and other pairs of one expected value,\n"
    "(2 phi (VA + additive VQ) + Delta7 dominance VQ + VC in one household) / variance, X loci\n"
    "by the X kinships; pairs of an inbred person observed only (man kinroll-check).\n"
    "\n"
    "  --selected       the families were selected through probands: no expected value for the\n"
    "                   rows of the trait, which selection changes.\n"
    "  --strict         exit with status 1 when a row says CHECK.\n"
    "  --pedigree FILE  read this pedigree file in place of the one the script names.\n"
    "  --record FILE    the run record to use in place of the one beside the pedigree file.\n"
    "  --help           this text.\n"
    "  --version        the version of the tool.\n"
    "\n"
    "Exit status:\n"
    "  0  done: no row says CHECK, or --strict was not given\n"
    "  1  with --strict: a row says CHECK\n"
    "  2  a usage error\n"
    "  3  a file cannot be read or does not match its script, or the table cannot be written\n"
    "     to standard output (the message says why)\n";

int usage(const std::string& why) {
    std::cerr << "kinroll-check: " << why << '\n' << usage_text;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script_path, pedigree_path, record_path;
    kr::check_options opt;
    bool strict = false;
    const kr::tool_words w = kr::read_tool_words(argc, argv,
                                                 {{"--selected", nullptr, &opt.selected},
                                                  {"--strict", nullptr, &strict},
                                                  {"--record", &record_path},
                                                  {"--pedigree", &pedigree_path}},
                                                 script_path);
    switch (w.request) {
        case kr::tool_request::help:
            return kr::write_standard_output(help_text, "kinroll-check") ? 0 : 3;
        case kr::tool_request::version:
            return kr::write_standard_output(kr::version_line("kinroll-check"), "kinroll-check") ? 0 : 3;
        case kr::tool_request::usage:
            return usage(w.why);
        case kr::tool_request::run:
            break;
    }

    // The pedigree file is read family by family, three times over (run_checks), and never held.
    kr::run_script script;
    kr::read_failure fail;
    std::string path;
    {
        std::ifstream in;
        if (!kr::read_script_file(script_path, script, fail) || !kr::open_pedigree(script, pedigree_path, in, path, fail)) {
            std::cerr << "kinroll-check: " << kr::describe(fail) << '\n';
            return 3;
        }
    }
    kr::pedigree_data ped;  // the families' records only
    ped.path = path;
    // The run record named, or the one beside the pedigree file (a file there that is not a record
    // is passed over).
    kr::run_record record;
    bool with_record = false;
    std::string mismatch;
    if (record_path.empty() && kr::looks_like_run_record(kr::record_beside(ped.path)))
        record_path = kr::record_beside(ped.path);
    opt.sex = kr::sex_from_summary(script.summary);
    if (!record_path.empty()) {
        if (!kr::read_run_record(record_path, record, fail)) {
            std::cerr << "kinroll-check: " << kr::describe(fail) << '\n';
            return 3;
        }
        with_record = true;
        kr::take_record_summary(record, script.summary, mismatch);
        kr::take_record_options(record, opt);
        kr::take_record_loci(record, opt);
        opt.sex = kr::sex_from_record(record.settings);
    }
    auto reading = [&](const kr::family_visit& visit) { return kr::read_families(script, path, visit, fail); };
    std::vector<kr::check_row> rows;
    if (!kr::run_checks(script, reading, opt, rows, ped)) {
        std::cerr << "kinroll-check: " << kr::describe(fail) << '\n';
        return 3;
    }
    ped.path = path;
    kr::record_rows(rows, with_record ? &record : nullptr, ped, with_record ? kr::sha256_of_file(ped.path) : "",
                    mismatch);
    std::ostringstream table;
    kr::print_check_table(table, script, ped, rows);
    if (!kr::write_standard_output(table.str(), "kinroll-check")) return 3;
    return strict && kr::rows_with_status(rows, "CHECK") > 0 ? 1 : 0;
}
