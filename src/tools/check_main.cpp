// kinroll-check: a simulated run held against the model summary at the head of its script.
#include <iostream>
#include <string>

#include "tools/check_table.h"
#include "tools/run_files.h"
#include "tools/tool_version.h"

namespace {

constexpr const char* usage_text = "usage: kinroll-check SCRIPT [--selected] [--strict] [--pedigree FILE]\n";

constexpr const char* help_text =
    "kinroll-check: check a simulated run against the model that made it.\n"
    "\n"
    "usage: kinroll-check SCRIPT [--selected] [--strict] [--pedigree FILE]\n"
    "\n"
    "SCRIPT is the Linkwise script that `write loc` wrote; its \"#\" lines summarise the model,\n"
    "its locus lines declare the columns of the pedigree file that its \"read pedigree\" line\n"
    "names (looked for next to the script, then in the current directory).\n"
    "\n"
    "One row per check: observed value, expected value from the model summary, standard error\n"
    "(delete-one-family jackknife: relatives in a family may be correlated), z, and ok, or CHECK\n"
    "when |z| > 4 or a count that should be exact is not:\n"
    "  counts of families, persons, MZ and half-sib families; Mendelian errors (expected 0);\n"
    "  founders' trait mean and variance, or for a two-class trait the proportion affected and\n"
    "  the concordance of MZ pairs and sibs; correlations of MZ pairs, full sibs, parents and\n"
    "  offspring, spouses and half sibs; the trait locus and polygenes when the file holds them;\n"
    "  founders' heterozygosity and allele frequencies of the markers (observed).\n"
    "\n"
    "  --selected       the families were selected through probands: no expected value for the\n"
    "                   rows of the trait, which selection changes.\n"
    "  --strict         exit with status 1 when a row says CHECK.\n"
    "  --pedigree FILE  read this pedigree file in place of the one the script names.\n"
    "  --help           this text.\n"
    "  --version        the version of the tool.\n"
    "\n"
    "Exit status: 0, or 1 when a file cannot be read (or with --strict a row says CHECK),\n"
    "2 a usage error.\n";

int usage(const std::string& why) {
    std::cerr << "kinroll-check: " << why << '\n' << usage_text;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script_path, pedigree_path;
    kr::check_options opt;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << help_text;
            return 0;
        }
        if (a == "--version") {
            kr::print_version(std::cout, "kinroll-check");
            return 0;
        }
        if (a == "--selected") {
            opt.selected = true;
        } else if (a == "--strict") {
            strict = true;
        } else if (a == "--pedigree") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(a + " needs a name");
            if (!pedigree_path.empty()) return usage(a + " given twice");
            pedigree_path = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (script_path.empty()) {
            script_path = a;
        } else {
            return usage("one script only (found " + script_path + " and " + a + ")");
        }
    }
    if (script_path.empty()) return usage("no script named");

    kr::run_script script;
    kr::pedigree_data ped;
    kr::read_failure fail;
    if (!kr::read_run(script_path, pedigree_path, script, ped, fail)) {
        std::cerr << "kinroll-check: " << kr::describe(fail) << '\n';
        return 1;
    }
    const std::vector<kr::check_row> rows = kr::run_checks(script, ped, opt);
    kr::print_check_table(std::cout, script, ped, rows);
    return strict && kr::rows_with_status(rows, "CHECK") > 0 ? 1 : 0;
}
