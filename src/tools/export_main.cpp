// kinroll-export: a simulated run as PLINK 1.9 files and as a wide twin table.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plink_export.h"
#include "tools/run_files.h"
#include "tools/standard_output.h"
#include "tools/tool_version.h"
#include "tools/twin_table.h"

namespace {

constexpr const char* usage_text =
    "usage: kinroll-export SCRIPT [--plink PREFIX] [--twins FILE] [--pedigree FILE]\n";

constexpr const char* help_text =
    "kinroll-export: write a simulated run in the forms other programs read.\n"
    "\n"
    "usage: kinroll-export SCRIPT [--plink PREFIX] [--twins FILE] [--pedigree FILE]\n"
    "\n"
    "SCRIPT is the Linkwise script that `write loc` wrote; its locus lines declare the columns\n"
    "of the pedigree file, which its \"read pedigree\" line names (looked for next to the script,\n"
    "then in the current directory). At least one of --plink and --twins is needed.\n"
    "\n"
    "  --plink PREFIX   PREFIX.ped and PREFIX.map for PLINK 1.9, and PREFIX.cov (FID IID MZTWIN,\n"
    "                   MZTWIN 1 for both members of an MZ pair). Markers on chromosome 1, or 23\n"
    "                   when the script declares \"xmarker\"; position in Morgans (cM / 100) and a\n"
    "                   nominal base-pair position of 1 Mb per cM; polygenes on chromosomes 2, 3, ...\n"
    "                   Every variant must have at most two alleles (simulate with `set nall 2`).\n"
    "  --twins FILE     the twin table: fam zyg zygosity trait_T1 trait_T2 sex_T1 sex_T2,\n"
    "                   tab-separated; zyg MZ for the MZ pair of an MZ family, DZ for the first\n"
    "                   two children of a family of one couple; zygosity MZFF, MZMM, DZFF, DZMM\n"
    "                   or DZOS (opposite sexes); a two-class trait as 0/1.\n"
    "  --pedigree FILE  read this pedigree file in place of the one the script names.\n"
    "  --help           this text.\n"
    "  --version        the version of the tool.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  2  a usage error\n"
    "  3  a file cannot be read or does not match its script, a marker has more than two alleles\n"
    "     for PLINK (nothing is written then), or an output (standard output included) cannot be\n"
    "     written (the message says why)\n";

int usage(const std::string& why) {
    std::cerr << "kinroll-export: " << why << '\n' << usage_text;
    return 2;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes one file; on failure removes every file written so far.
template <class Writer>
bool write_file(const std::string& path, std::vector<std::string>& written, Writer w) {
    errno = 0;
    std::ofstream out(path, std::ios::trunc);
    if (out) {
        written.push_back(path);
        w(out);
        out.close();
    }
    if (!out) {
        std::cerr << "kinroll-export: " << path << ": cannot be written (" << std::strerror(errno != 0 ? errno : EIO)
                  << ")\n";
        for (const std::string& f : written) std::remove(f.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script_path, plink_prefix, twins_path, pedigree_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return kr::write_standard_output(help_text, "kinroll-export") ? 0 : 3;
        if (a == "--version")
            return kr::write_standard_output(kr::version_line("kinroll-export"), "kinroll-export") ? 0 : 3;
        if (a == "--plink" || a == "--twins" || a == "--pedigree") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(a + " needs a name");
            std::string& target = a == "--plink" ? plink_prefix : a == "--twins" ? twins_path : pedigree_path;
            if (!target.empty()) return usage(a + " given twice");
            target = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (script_path.empty()) {
            script_path = a;
        } else {
            return usage("one script only (found " + script_path + " and " + a + ")");
        }
    }
    if (script_path.empty()) return usage("no script named");
    if (plink_prefix.empty() && twins_path.empty()) return usage("nothing to write: give --plink or --twins");

    kr::run_script script;
    kr::pedigree_data ped;
    kr::read_failure fail;
    if (!kr::read_run(script_path, pedigree_path, script, ped, fail)) {
        std::cerr << "kinroll-export: " << kr::describe(fail) << '\n';
        return 3;
    }

    // An output that is one of the two input files would destroy it (kinroll's t.ped and a
    // PLINK prefix t, say).
    std::vector<std::string> outputs;
    if (!plink_prefix.empty())
        for (const char* ext : {".ped", ".map", ".cov"}) outputs.push_back(plink_prefix + ext);
    if (!twins_path.empty()) outputs.push_back(twins_path);
    for (const std::string& o : outputs)
        for (const std::string& input : {script.path, ped.path})
            if (o == input || same_file(o, input))
                return usage(o + " would overwrite the input file " + input + ": choose another name");

    if (!plink_prefix.empty()) {
        const kr::allele_excess e = kr::multiallelic_columns(ped);
        if (e.columns > 0) {
            std::cerr << "kinroll-export: " << script.columns[e.first].name << " has " << e.first_alleles
                      << " alleles in " << ped.path;
            if (e.columns > 1) std::cerr << " (and " << e.columns - 1 << " more markers have more than two)";
            std::cerr << "; PLINK 1.9 takes at most two alleles per variant: simulate with `set nall 2`."
                         " Nothing written.\n";
            return 3;
        }
    }

    std::vector<std::string> written;
    std::ostringstream report;  // what was written, on standard output at the end
    if (!plink_prefix.empty()) {
        const std::vector<kr::plink_variant> map = kr::plink_map(script);
        if (!write_file(plink_prefix + ".ped", written,
                        [&](std::ostream& o) { kr::write_plink_ped(o, script, ped); }) ||
            !write_file(plink_prefix + ".map", written, [&](std::ostream& o) { kr::write_plink_map(o, map); }) ||
            !write_file(plink_prefix + ".cov", written, [&](std::ostream& o) { kr::write_plink_cov(o, ped); }))
            return 3;
        report << "Wrote " << plink_prefix << ".ped, .map and .cov: " << ped.persons.size() << " persons in "
               << ped.families.size() << " families, " << map.size() << " variants\n";
    }
    if (!twins_path.empty()) {
        kr::twin_rows rows;
        if (!write_file(twins_path, written,
                        [&](std::ostream& o) { rows = kr::write_twin_table(o, script, ped); }))
            return 3;
        report << "Wrote " << twins_path << ": " << rows.mz << " MZ and " << rows.dz << " DZ rows\n";
    }
    return kr::write_standard_output(report.str(), "kinroll-export") ? 0 : 3;
}
