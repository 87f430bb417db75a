// kinroll-check: a simulated run held against the model summary at the head of its script, or
// against its run record.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "model/file_sha256.h"
#include "tools/check/check_loci.h"
#include "tools/check/check_record.h"
#include "tools/check/check_table.h"
#include "tools/reader/map_run.h"
#include "tools/reader/run_files.h"
#include "tools/reader/standard_output.h"
#include "tools/reader/tool_arguments.h"
#include "tools/reader/tool_version.h"

namespace {

// The short form of a usage error (its bytes are pinned by the tools' usage case; --help has all).
constexpr const char* usage_text = "usage: kinroll-check SCRIPT [--selected] [--strict] [--pedigree FILE] [--record FILE]\n";

// The exit status list at the end of this text describes the returns of main: 2 comes from
// usage(), 3 from fails() or a failed write, 1 from the last line. A change to one needs the other
// changed with it.
constexpr const char* help_text =
    "kinroll-check: check a simulated run against the model that made it.\n"
    "\n"
    "usage: kinroll-check SCRIPT|RECORD [--selected] [--strict] [--pedigree FILE] [--record FILE] [--map FILE]\n"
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
    "A run record given in place of SCRIPT is the run's script too (a run on a map file of more\n"
    "than one chromosome or 999 markers has none): the columns of the pedigree file it names\n"
    "come from the record and, for a run of `read map`, from the map file the record names (beside\n"
    "the record, else as named, or --map FILE), held to the SHA-256 the run took of it (row \"map\n"
    "file\": CHECK when it differs; a missing map file is an error). Such a run is checked against\n"
    "its map file: recombination of every interval between neighbouring markers, the recombinations\n"
    "of a meiosis along each chromosome and between its first and last informative markers, from\n"
    "the female map in mothers and the male map in fathers (Haldane, or the gamma model of\n"
    "`set interference`), and each marker's founder allele frequencies against the file's (else\n"
    "the run's table). Many rows of one kind are shown\n"
    "as a row that counts them and their farthest few; the z limit holds over all of them.\n"
    "Genotypes written to PLINK, BCF or VCF files are not checked (the trait rows are).\n"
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
    "  --map FILE       the map file of a run of `read map`, in place of the one its record names.\n"
    "  --help           this text.\n"
    "  --version        the version of the tool.\n"
    "\n"
    "Exit status:\n"
    "  0  done: no row says CHECK, or --strict was not given\n"
    "  1  with --strict: a row says CHECK\n"
    "  2  a usage error\n"
    "  3  a file cannot be read or does not match its script, or the table cannot be written\n"
    "     to standard output (the message says why)\n";

// Returns the status as well as writing the message, so that a caller can end main with "return
// usage(...)". The message goes to standard error, which leaves standard output to the table.
int usage(const std::string& why) {
    std::cerr << "kinroll-check: " << why << '\n' << usage_text;
    return 2;
}

}  // namespace

// Settles first what the run is (script, record, map file, pedigree path), then the options, then
// makes the rows, and prints last. The order matters: a record may replace the script's columns
// and its summary, and run_checks has to see both in their final state. Every failure before the
// end returns without a partial table on standard output.
int main(int argc, char** argv) {
    std::string script_path, pedigree_path, record_path, map_path;
    kr::check_options opt;
    bool strict = false;
    // A switch is listed with a null string pointer and a bool to set, an option with a value by
    // the string that receives it. The one word that is not an option goes to script_path.
    const kr::tool_words w = kr::read_tool_words(argc, argv,
                                                 {{"--selected", nullptr, &opt.selected},
                                                  {"--strict", nullptr, &strict},
                                                  {"--record", &record_path},
                                                  {"--map", &map_path},
                                                  {"--pedigree", &pedigree_path}},
                                                 script_path);
    // Only a run request goes past this switch. Help and version also give 3 when standard output
    // cannot be written, so a full disk or closed pipe does not look like success.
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

    // The pedigree file is scanned for its traits, then read family by family twice over
    // (run_checks), and never held.
    // A run record in place of the script is its script too.
    kr::run_script script;
    // One failure record serves all the readers below and the lambdas handed to run_checks.
    // fails() describes whatever it holds at the time of the call, so it is called straight after
    // the reader that failed, before another can write to it.
    kr::read_failure fail;
    kr::run_record record;
    bool with_record = false;
    kr::run_map map;
    auto fails = [&]() {
        std::cerr << "kinroll-check: " << kr::describe(fail) << '\n';
        return 3;
    };
    // Decided from the file itself and not from an option, since script and record are given in
    // the same place on the command line.
    const bool record_as_script = kr::looks_like_run_record(script_path);
    if (record_as_script) {
        // This test has to come before record_path is set to the script's path below; after that
        // the two cases could not be told apart.
        if (!record_path.empty()) return usage("--record with a run record in place of the script");
        if (!kr::read_run_record(script_path, record, fail)) return fails();
        with_record = true;
        // A non-empty record_path sends control into the record block further down and keeps the
        // search beside the pedigree file from replacing this record. with_record, already true,
        // keeps it from being read a second time.
        record_path = script_path;
        const bool on_map = kr::record_has_map_file(record);
        // The map comes before script_of_record because the marker columns are built from it. A
        // record without a map file passes a null pointer instead.
        if (on_map && !kr::read_run_map(record, map_path, map, fail)) return fails();
        kr::script_of_record(record, on_map ? &map : nullptr, script);
    } else if (!kr::read_script_file(script_path, script, fail)) {
        return fails();
    }
    // The block closes the stream as soon as open_pedigree has settled which file is meant. Only
    // the path is kept, and each later pass opens the file anew from it.
    std::string path;
    {
        std::ifstream in;
        if (!kr::open_pedigree(script, pedigree_path, in, path, fail)) return fails();
    }
    // The path is needed already here, since the record is looked for beside this file.
    kr::pedigree_data ped;  // the families' records only
    ped.path = path;
    // The run record named, or the one beside the pedigree file (a file there that is not a record
    // is passed over).
    std::string mismatch;
    // Only a file found by this search is tested for being a record. One named with --record goes
    // straight to read_run_record, so a wrong file there ends the run with a message and is not
    // silently ignored.
    if (record_path.empty() && kr::looks_like_run_record(kr::record_beside(ped.path)))
        record_path = kr::record_beside(ped.path);
    // Taken from the summary for a run without a record; the record block below overwrites it when
    // there is one.
    opt.sex = kr::sex_from_summary(script.summary);
    if (!record_path.empty()) {
        if (!with_record && !kr::read_run_record(record_path, record, fail)) return fails();
        with_record = true;
        // A script of a run whose genotypes went to files of their own declares markers that its
        // pedigree file lacks.
        if (record.settings.genotypes != kr::genotypes_text)
            std::erase_if(script.columns, [](const kr::locus_column& c) { return c.role == kr::locus_role::marker; });
        // With a script on the command line the map has not been read yet. Only the columns and
        // the X-linkage of the trait are taken from the rebuilt script; the rest of the script
        // stays as it was read.
        if (!record_as_script && kr::record_has_map_file(record)) {
            if (!kr::read_run_map(record, map_path, map, fail)) return fails();
            kr::run_script of_record;
            kr::script_of_record(record, &map, of_record);
            script.columns = of_record.columns;
            script.trait_xlinked = of_record.trait_xlinked;
        }
        // The mismatch text is settled here, while script.summary is being replaced, but reported
        // only at the end, when record_rows gets it.
        kr::take_record_summary(record, script.summary, mismatch);
        kr::take_record_options(record, opt);
        // Must run before the map branch below, which moves the allele table this call puts into
        // opt.
        kr::take_record_loci(record, opt);
        opt.sex = kr::sex_from_record(record.settings);
        if (kr::record_has_map_file(record)) {
            // A pointer to the local map, which lives until main returns. It also serves as the
            // flag for the "map file" row near the end: it is set only here.
            opt.map = &map;
            // The markers' frequencies are held to the map file marker by marker; the pooled rows
            // of one table (and its heterozygosity, which a male's X does not show) observed only.
            opt.map_table = opt.perfect_markers ? std::vector<double>() : opt.marker_frequencies;
            // Cleared only after the line above has copied the table. perfect_markers is likewise
            // read by that line first and reset after it; swapping any of these would lose the
            // table or fill it wrongly.
            opt.marker_frequencies.clear();
            opt.perfect_markers = false;
        }
        opt.error_rate = record.settings.error_rate;
    } else if (!map_path.empty()) {
        // This can only be known here, after the search beside the pedigree file: --map is valid
        // with a record that was found there and not named.
        return usage("--map without a run record");
    }
    // Each call reads the file from its start and hands the families to visit one by one, so
    // run_checks can make as many passes as it needs. An error lands in the shared failure record,
    // which the fails() after run_checks reports.
    auto reading = [&](const kr::family_visit& visit) { return kr::read_families(script, path, visit, fail); };
    std::vector<kr::check_row> rows;
    auto scan = [&](kr::trait_total& t) { return kr::scan_trait_file(script, path, t); };
    // The same pass, but asking for the person_fields::for_sums set of fields only, for work that
    // needs no more of each person.
    auto sums_reading = [&](const kr::family_visit& visit) {
        return kr::read_families(script, path, visit, fail, kr::person_fields::for_sums);
    };
    // All the options must be final by now; nothing after this call changes what the rows are held
    // to.
    if (!kr::run_checks(script, reading, opt, rows, ped, scan, sums_reading)) return fails();
    // Set once more because run_checks was handed ped to fill, and both the checksum and the rows
    // below depend on this path.
    ped.path = path;
    // The checksum costs another reading of the whole file, so it is taken only when there is a
    // record to hold it against. Without one, record_rows gets a null record and an empty
    // checksum.
    kr::record_rows(rows, with_record ? &record : nullptr, ped, with_record ? kr::sha256_of_file(ped.path) : "",
                    mismatch);
    if (opt.map) {
        // After the pedigree file's checksum: the map file's.
        kr::check_row m;
        m.name = "map file";
        m.note = map.note;
        // A map file that differs is a CHECK and not an error: the rows have been made from it all
        // the same, and this row warns the reader of them.
        m.status = map.same ? "ok" : "CHECK";
        // The place is found by the row's exact name, so a change of that name where the row is
        // made would send the map row to the end of the table.
        auto at = std::find_if(rows.begin(), rows.end(), [](const kr::check_row& r) { return r.name == "SHA-256, pedigree file"; });
        // The end is tested first because at + 1 would step beyond it when no such row exists.
        rows.insert(at == rows.end() ? rows.end() : at + 1, m);
    }
    // Built in memory first, so that it goes out in one write whose failure can still become
    // status 3.
    std::ostringstream table;
    kr::print_check_table(table, script, ped, rows);
    if (!kr::write_standard_output(table.str(), "kinroll-check")) return 3;
    // CHECK rows alone do not fail the run: two of them give 0 without --strict and 1 with it.
    return strict && kr::rows_with_status(rows, "CHECK") > 0 ? 1 : 0;
}
