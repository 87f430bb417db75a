// kinroll-power: the power of a twin study by simulation. The replicates of a kinroll study are
// made in this program's own processes, the twin pairs' statistics gathered as the families are
// made, the twin models fitted to them by maximum likelihood, and the power of each test reported
// (with the analytic power of the model's expected covariances) and drawn against nfam.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kinroll/version.h"
#ifdef KINROLL_POWER_PLOT
#include "power/power_plot.h"
#endif
#include "power/power_report.h"
#include "power/replicate_pool.h"
#include "power/study_text.h"
#include "numeric/seed_jump.h"
#include "numeric/seeds.h"
#include "model/derivations.h"
#include "model/seed_words.h"
#include "text/number_words.h"
#include "text/option_words.h"
#include "text/whole_files.h"

namespace {

namespace fs = std::filesystem;
using kr::whole_number;
using namespace kr::power;

// Turns a command line and a study file into simulated replicates, fitted models and a printed
// power report. The arguments are checked first; then one probe replicate settles the default test
// and shows whether the models can fit the study, before an output folder is touched. The full
// task list is laid out by number of families and, within that, by replicate, n tasks to a block.
// Summaries, table rows, run records and failure lines rely on outcomes keeping that order, since
// they find their replicate and number of families from the index alone.
constexpr const char* usage_text =
    "usage: kinroll-power STUDY -n N [--nfam LIST] [--test NAME...] [--alpha A] [--seeds A B C]\n"
    "                     [--jobs J] [--files] [--out DIR] [--plot FILE.png] [--tsv FILE]\n";

// The mark @SEED RANGES@ is filled in by main before printing. The replacement there counts on its
// 13 characters, so the mark and that count change together.
constexpr const char* help_text =
    "kinroll-power: the power of a twin study by simulation. N replicates of a kinroll study are\n"
    "simulated in this program's own processes, the twin pairs' statistics are gathered as the\n"
    "families are made, the twin models are fitted to them by maximum likelihood, and the power of\n"
    "each test is reported beside the power that the model's expected covariances give.\n"
    "\n"
    "usage: kinroll-power STUDY -n N [--nfam LIST] [--test NAME...] [--alpha A] [--seeds A B C]\n"
    "                     [--jobs J] [--files] [--out DIR] [--plot FILE.png] [--tsv FILE]\n"
    "\n"
    "STUDY is a kinroll command file, as for kinroll-replicate: replicate k runs on the line\n"
    "\"set seeds a b c\" of kinroll-replicate's replicate k and the study's lines, so it draws the\n"
    "same numbers and makes the same families. The pairs are those of kinroll-export --twins: the\n"
    "MZ pair of an MZ family, the first two children of a family of one couple (DZ); half-sib\n"
    "families give none. The study needs MZ and DZ pairs of kinroll's own families (not the shapes\n"
    "of read families), and no selection through probands (set high, set low), which the models'\n"
    "random sampling does not describe.\n"
    "\n"
    "Models: ACE, ADE, AE, CE and E, with one mean for every twin, fitted by NLopt on the pairs'\n"
    "means and cross-products (the normal likelihood, exact for complete data); for a trait of\n"
    "classes, the liability-threshold model (liability variance 1, thresholds shared) on the\n"
    "tables of the twins' classes. With sex in the model (set males, set rg, set rc) and a\n"
    "quantitative trait, the sex-limitation models on the five sex groups (MZFF, MZMM, DZFF, DZMM,\n"
    "DZOS, the opposite-sex pair's male first), the means free by sex in each: A, C and E by sex\n"
    "with the genetic correlation rg of the opposite-sex pairs free (their family values' rc\n"
    "fixed at 1), the same with rg = 1, the scalar model (the males' components k^2 times the\n"
    "females') and the model of no sex difference.\n"
    "\n"
    "  -n N           the number of replicates.\n"
    "  --nfam LIST    numbers of families, as 600 or 200,400,800 or 200:2000:200 (from:to:step);\n"
    "                 each keeps the study's fractions of MZ and half-sib families and the same\n"
    "                 seeds. Default: the study's own.\n"
    "  --test NAME... the tests, each by what it drops: C (ACE to AE), A (ACE to CE), D (ADE to\n"
    "                 AE); rg (rg free to rg = 1) and sex (A, C and E by sex with rg free to no\n"
    "                 sex difference, 4 df). Default: C, or rg with sex in the model.\n"
    "  --alpha A      the level of the tests (default 0.05).\n"
    "  --seeds A B C  the master seeds (@SEED RANGES@, not all 0);\n"
    "                 default: taken from the clock, and printed.\n"
    "  --jobs J       worker processes (default: the number of cores).\n"
    "  --files        also write the replicates' folders as kinroll-replicate does (DIR/r0001,\n"
    "                 ...: the study's files, kinroll.log, and twins.tsv as kinroll-export\n"
    "                 --twins writes it), with DIR/replicates.tsv and DIR/replicates.cmd; with\n"
    "                 several nfam, DIR/nfam_NFAM/r0001 ...\n"
    "  --out DIR      the folder of --files (default: STUDY's name without its extension, and\n"
    "                 \"_power\"); one that exists must be empty or hold replicates of the same\n"
    "                 study (its replicates.cmd), whose folders are then made anew.\n"
    "  --plot FILE    a PNG of the power of each test against nfam (PLplot).\n"
    "  --tsv FILE     the raw statistics, fits and tests of every replicate, one row each.\n"
    "  --help, --version\n"
    "\n"
    "Each test is reported by chi-square(df) and by the 50:50 mixture of chi-square(df - 1) and\n"
    "chi-square(df) (a dropped component, or rg = 1, lies on its boundary), with the exact 95%\n"
    "interval of the power, over the replicates whose both fits converged; fits that did not\n"
    "converge are counted. The tests C, A and D are refused with sex in the model, which their\n"
    "models leave out; rg and sex on a study without it give the tests' size.\n"
    "\n"
    "Exit status: 0 every replicate succeeded, 1 a replicate failed or the study was refused or an\n"
    "output could not be written, 2 a usage error, 3 this text or the version could not be\n"
    "written.\n";

// Ends both error messages of --test. The list is written by hand and not drawn from the table of
// tests, so a new test has to be added here and in the help text as well.
constexpr const char* tests_text =
    "the tests are C (ACE to AE), A (ACE to CE), D (ADE to AE), rg (rg free to rg = 1) and sex (to no sex "
    "difference)";

// Returns the exit status itself, so that a caller can print and leave in one statement: status 2
// with the usage lines for a bad command line, against status 1 without them from refuse.
int usage(const std::string& why) {
    std::cerr << "kinroll-power: " << why << '\n' << usage_text;
    return 2;
}

int refuse(const std::string& why) {
    std::cerr << "kinroll-power: " << why << '\n';
    return 1;
}

// Checked standard output.
bool put(const std::string& text) {
    std::cout << text;
    // Output is buffered, so a full disk or a closed descriptor may show only at the flush; the
    // state of the stream means little before it.
    std::cout.flush();
    return bool(std::cout);
}


// Writes beside the target and renames over it, so that a failure halfway leaves an earlier file
// of that name whole. The temporary file lies in the same folder, since a rename does not cross
// file systems.
bool write_text(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes first in the condition so that it happens after a short write too. Its own
    // result counts, because the last buffered bytes are written only then.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// 600, 200,400,800 or 200:2000:200.
bool nfam_list(const std::string& text, std::vector<int32_t>& out) {
    constexpr int64_t most = 999999;
    int64_t a, b, c;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const size_t second = text.find(':', colon + 1);
        if (second == std::string::npos) return false;
        // With b >= a and a step of at least 1 the loop below gives at least one number and ends.
        // The values are 64-bit, so stepping past b cannot overflow.
        if (!whole_number(text.substr(0, colon), 1, most, a) || !whole_number(text.substr(colon + 1, second - colon - 1), 1, most, b) ||
            !whole_number(text.substr(second + 1), 1, most, c) || b < a)
            return false;
        // The end is included only when the steps land on it: 200:2000:200 gives ten numbers,
        // 200:500:200 gives 200 and 400.
        for (int64_t v = a; v <= b; v += c) out.push_back(int32_t(v));
        // Numbers are appended to what out already holds, so a repeated --nfam adds to the list
        // and this limit counts the earlier ones too.
        return out.size() <= 1000;
    }
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, ',');) {
        if (!whole_number(w, 1, most, a)) return false;
        out.push_back(int32_t(a));
    }
    return !out.empty();
}

std::string seeds_text(const kr::rand_state& s) {
    return std::to_string(s.seed1) + " " + std::to_string(s.seed2) + " " + std::to_string(s.seed3);
}

// Pads to four digits and widens beyond them: 7 gives r0007 and 12345 gives r12345. The task
// folders and the folder column of replicates.tsv both use it, so the two agree.
std::string folder_name(uint32_t k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "r%04u", unsigned(k));
    return buf;
}

// What kinroll-power cannot fit, from the first replicate's run and the tests asked for; empty
// when it can.
std::string refusal(const std::string& study, const replicate_outcome& o, const std::vector<int>& chosen) {
    const std::string can =
        "; kinroll-power fits studies of unselected families with MZ pairs and pairs of full sibs "
        "(set mzfam, and set nsibs 2 or more): the twin models (tests C, A, D) without sex in the model, "
        "the sex-limitation models of a quantitative trait (tests rg, sex) with it or without";
    const kr::model_settings& m = o.facts.settings;
    bool sexed_test = false, twin_test = false;
    // The conditional picks which flag to set, so a mixed choice such as C and rg sets both and
    // has to pass the checks of both kinds of model.
    for (const int t : chosen) (tests[t].sexed ? sexed_test : twin_test) = true;
    // The checks run from the general to the particular, and the first that applies gives the
    // message. A study without families stops here, before its pair counts are looked at.
    if (o.facts.runs == 0) return study + " simulates no families" + can;
    if (kr::sex_in_model(m) && twin_test)
        return study + " has sex in the model (set males, set rg or set rc), which the twin models of the tests C, A "
                       "and D leave out" + can;
    if (sexed_test && m.nclass > 0)
        return study + " has a trait of classes, for which kinroll-power has no sex-limitation models" + can;
    if (m.shapes)
        return study + " simulates the family shapes of read families, whose pairs are not all twins or sibs" + can;
    if (m.nhigh > 0 || m.nlow > 0)
        return study + " selects its families through probands (set high, set low), which the twin models' random "
                       "sampling does not describe" + can;
    if (m.nclass == 1) return study + " has a trait of one class, which no model can fit" + can;
    // Both groups empty is asked first; otherwise such a study would be told only that its MZ
    // pairs are missing.
    if (o.stats.pairs[mz_group].n == 0 && o.stats.pairs[dz_group].n == 0) return study + " has no twin pairs" + can;
    if (o.stats.pairs[mz_group].n == 0) return study + " has no MZ pairs" + can;
    if (o.stats.pairs[dz_group].n == 0) return study + " has no DZ pairs (every family is an MZ or a half-sib family)" + can;
    // The names are matched to sex_pairs by position, so they must stand in the order of the sex
    // groups' indices.
    const char* names[sex_group_count] = {"MZFF", "MZMM", "DZFF", "DZMM", "DZOS"};
    // The loop's condition includes sexed_test, so without a sex-limitation test no group is
    // required. A single empty group is enough to refuse.
    for (int g = 0; g < sex_group_count && sexed_test; ++g)
        if (o.stats.sex_pairs[g].n == 0)
            return study + " has no " + names[g] + " pairs in its first replicate, which the sex-limitation models need" + can;
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string study_path, out_dir, plot_path, tsv_path;
    int64_t n = 0;
    bool n_given = false, files = false;
    std::vector<int32_t> nfams;
    // This local list of chosen indices hides the table kr::power::tests inside main, which is why
    // the table is named in full further down.
    std::vector<int> tests;
    double alpha = 0.05;
    std::optional<kr::rand_state> seeds;
    unsigned jobs = 0;
    kr::option_words words{argc, argv};
    while (words.next()) {
        const std::string a = words.word();
        std::string v;
        if (a == "--help" || a == "-h") {
            std::string help = help_text;
            help.replace(help.find("@SEED RANGES@"), 13, kr::seed_ranges_text());
            return put(help) ? 0 : 3;
        }
        if (a == "--version") return put(std::string("kinroll-power (kinroll) ") + kr::project_version + "\n") ? 0 : 3;
        if (a == "-n") {
            if (!words.value(v) || !whole_number(v, 1, 100000000, n)) return usage("-n needs a number of replicates, 1 or more");
            n_given = true;
        } else if (a == "--nfam") {
            if (!words.value(v) || !nfam_list(v, nfams))
                return usage("--nfam needs numbers of families from 1 to 999999: 600, 200,400 or 200:2000:200");
        } else if (a == "--test") {
            bool any = false;
            // The first word is the test's; more follow while they are names of tests, so that
            // the study may come after them.
            auto test_names = [](const std::string& w) {
                std::istringstream names(w);
                bool all = !w.empty();
                for (std::string t; std::getline(names, t, ',');) all = all && test_index(t) >= 0;
                return all;
            };
            // The first word is taken as a test whatever it is, unless it begins with a dash, so
            // that a misspelt name is reported. Later words are taken only if they name tests: in
            // "--test C A twins.cmd" the loop takes C and A and leaves twins.cmd to be read as the
            // study.
            while (words.after() && words.after()[0] != '-' && (!any || test_names(words.after()))) {
                words.value(v);
                std::istringstream names(v);
                for (std::string t; std::getline(names, t, ',');) {
                    const int k = test_index(t);
                    if (k < 0) return usage("--test " + t + ": " + tests_text);
                    bool seen = false;
                    // A test named twice is kept once, at its first place; that order is the one
                    // handed to the summaries and the table.
                    for (const int x : tests) seen = seen || x == k;
                    if (!seen) tests.push_back(k);
                    any = true;
                }
            }
            if (!any) return usage(std::string("--test needs a test: ") + tests_text);
        } else if (a == "--alpha") {
            char* end = nullptr;
            if (!words.value(v)) return usage("--alpha needs a level between 0 and 0.5");
            alpha = std::strtod(v.c_str(), &end);
            // The range is asked in the positive and then negated so that "nan", which strtod
            // accepts, is refused: each comparison with it is false. Text after the number leaves
            // end short of the terminator.
            if (*end != '\0' || !(alpha > 0 && alpha < 0.5)) return usage("--alpha needs a level between 0 and 0.5");
        } else if (a == "--seeds") {
            kr::rand_state s;
            std::string why;
            if (!kr::read_seed_words(argc, argv, words.at, s, why)) return usage(why);
            seeds = s;
        } else if (a == "--jobs") {
            int64_t j;
            if (!words.value(v) || !whole_number(v, 1, 4096, j)) return usage("--jobs needs a number, 1 or more");
            jobs = unsigned(j);
        } else if (a == "--files") {
            files = true;
        } else if (a == "--out") {
            if (!words.value(out_dir) || out_dir.empty()) return usage("--out needs a folder");
        } else if (a == "--plot") {
            if (!words.value(plot_path) || plot_path.empty()) return usage("--plot needs a file name");
#ifndef KINROLL_POWER_PLOT
            // Refused while the options are still being read, so that a long simulation is not run
            // for a plot that this build cannot draw.
            return refuse("--plot: this kinroll-power was built without PLplot (Debian: libplplot-dev)");
#endif
        } else if (a == "--tsv") {
            if (!words.value(tsv_path) || tsv_path.empty()) return usage("--tsv needs a file name");
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (study_path.empty()) {
            study_path = a;
        } else {
            return usage("one study only: " + a);
        }
    }
    if (study_path.empty()) return usage("no study given");
    if (!n_given) return usage("-n N is needed");
    if (!out_dir.empty() && !files) return usage("--out goes with --files");
    // Noted now, because the probe below may put the default test into the list.
    const bool tests_given = !tests.empty();
    // A 0 stands for the study's own number of families. It cannot come from --nfam, whose numbers
    // start at 1. Output further down takes the number from curve instead of this list, so that
    // the real one is shown.
    if (nfams.empty()) nfams.push_back(0);

    const std::optional<std::string> study = kr::read_whole_file(study_path);
    if (!study) return refuse(study_path + ": cannot be read");
    // A line number of 0 means that the study sets no seeds.
    if (const int line = seeds_line(*study))
        return refuse(study_path + ":" + std::to_string(line) +
                      ": the study sets its own seeds, so every replicate would draw the same numbers; "
                      "remove the line (kinroll-power gives each replicate its seeds)");
    const char* seeds_from = seeds ? "given" : "from the clock";
    if (!seeds) {
        const std::time_t now = std::time(nullptr);
        seeds = kr::seeds_from_clock(int32_t(now));
        if (kr::seeds_all_zero(*seeds)) return refuse("the clock gave seeds that are all 0; give --seeds");
    }
    // Each replicate has its own stretch of the generator's sequence, and the master seeds allow
    // only so many of them. Asking for more is stopped here, before replicate_seeds is used for a
    // k beyond the count.
    if (uint64_t(n) > kr::stream_count(*seeds))
        return usage("-n " + std::to_string(n) + ": the master seeds " + seeds_text(*seeds) + " give at most " +
                     std::to_string(kr::stream_count(*seeds)) + " replicates of 2^32 draws each");

    pool_setup setup;
    setup.study = *study;
    setup.master = *seeds;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the number of cores is not known; one worker is used then.
    setup.jobs = jobs > 0 ? jobs : unsigned(cores > 0 ? cores : 1);

    // The first replicate once, to see what the study is before the others run (its fits are
    // not needed); the default test is C, or rg with sex in the model.
    {
        pool_setup one = setup;
        one.jobs = 1;
        one.twin_models = one.sex_models = false;
        // Only the first number of families is probed. The outcome is used for the checks and then
        // dropped: replicate 1 is run again among the tasks, this time with the models that the
        // tests need.
        const std::vector<replicate_outcome> probe = run_replicates(one, {replicate_task{1, nfams[0], ""}});
        if (probe[0].status != 0) return refuse(study_path + ": replicate 1 failed: " + probe[0].error);
        // The default has to be in the list before refusal looks at it, since which checks apply
        // depends on the kinds of test chosen.
        if (!tests_given) tests.push_back(test_index(kr::sex_in_model(probe[0].facts.settings) ? "rg" : "C"));
        const std::string why = refusal(study_path, probe[0], tests);
        if (!why.empty()) return refuse(why);
    }
    setup.twin_models = setup.sex_models = false;
    // A kind of model is switched on only if some chosen test uses it: C alone leaves the
    // sex-limitation models off, while C with rg switches on both.
    for (const int t : tests) (kr::power::tests[t].sexed ? setup.sex_models : setup.twin_models) = true;

    std::string dir;
    if (files) {
        // The stem drops the study's folder as well as its extension, so studies/twins.cmd gives
        // twins_power in the current folder.
        if (out_dir.empty()) out_dir = fs::path(study_path).stem().string() + "_power";
        dir = fs::absolute(out_dir).lexically_normal().string();
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::error_code ec;
        // The replicates' folders are made anew: only in a folder of this study's replicates.
        if (fs::exists(dir, ec)) {
            if (!fs::is_directory(dir, ec)) return refuse(out_dir + ": exists and is not a folder");
            const std::optional<std::string> old = kr::read_whole_file(dir + "/replicates.cmd");
            // A folder with a replicates.cmd is accepted only if that file equals the study byte
            // for byte, so an edited study needs another folder. Without the file the folder must
            // be empty.
            if (old ? *old != *study : !fs::is_empty(dir, ec))
                return refuse(out_dir + ": exists and holds no replicates of " + study_path + "; choose another --out");
        }
        fs::create_directories(dir, ec);
        // The study's copy is written before the replicates are run, so that the folder of an
        // interrupted run is still known as this study's and can be used again.
        if (ec || !write_text(dir + "/replicates.cmd", *study)) return refuse(out_dir + ": cannot be written");
    }
    std::vector<replicate_task> tasks;
    for (const int32_t nf : nfams)
        for (uint32_t k = 1; k <= uint32_t(n); ++k) {
            // The place in the list carries meaning: with n = 100 and nfam 200,400, replicate 3 at
            // 400 families is task 102, and 102 / 100 = 1 leads back to the second number of
            // families.
            replicate_task t{k, nf, ""};
            if (files) {
                // The subfolder appears only with several numbers of families. The run records
                // below build their paths by the same rule and must change with it.
                const std::string sub = nfams.size() > 1 ? "/nfam_" + std::to_string(nf) : "";
                t.folder = dir + sub + "/" + folder_name(k);
            }
            tasks.push_back(t);
        }
    const auto t0 = std::chrono::steady_clock::now();
    // The time covers the tasks alone, without the probe. outcomes[i] is read as the result of
    // tasks[i] from here on.
    const std::vector<replicate_outcome> outcomes = run_replicates(setup, tasks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // The summaries, one a number of families.
    std::vector<nfam_summary> curve;
    bool classes = false;
    size_t failed = 0;
    for (size_t f = 0; f < nfams.size(); ++f) {
        std::vector<const replicate_outcome*> these;
        for (size_t i = f * size_t(n); i < (f + 1) * size_t(n); ++i) {
            // Pointers into outcomes, which is const and outlives the summaries, so nothing is
            // copied and none of them goes stale.
            these.push_back(&outcomes[i]);
            // Only a replicate that succeeded has statistics to go by; if none did, classes stays
            // false.
            if (outcomes[i].status == 0) classes = outcomes[i].stats.classes > 0;
        }
        curve.push_back(summarise(these, nfams[f], tests, alpha));
        failed += size_t(curve.back().failed);
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", wall);
    std::string report = "kinroll-power: " + std::to_string(n) + " replicates of " + study_path + ", master seeds " +
                         seeds_text(*seeds) + " (" + seeds_from + "); " +
                         (setup.sex_models && !setup.twin_models ? "sex-limitation models on the five sex groups' moments"
                          : classes                               ? "liability-threshold models on the twins' classes"
                                                                  : "normal twin models on the pairs' moments") +
                         "; " + std::to_string(tasks.size()) + " run in " + secs + " s by " +
                         std::to_string(std::min<size_t>(setup.jobs, tasks.size())) + " workers\n";
    for (const nfam_summary& s : curve) report += "\n" + format_summary(s, classes, alpha);
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].status != 0)
            report += "failed: nfam " + std::to_string(curve[i / size_t(n)].nfam) + ", replicate " +
                      std::to_string(tasks[i].k) + ": " + outcomes[i].error + "\n";

    // An output that cannot be written is reported at once but does not stop the others or the
    // report; it only turns the exit status into 1.
    bool outputs_ok = true;
    if (!tsv_path.empty()) {
        std::string text = tsv_header(classes ? outcomes[0].stats.classes : 0, tests);
        // The seeds are worked out again from the master seeds and k, so a row names the seeds
        // from which its replicate can be repeated.
        for (size_t i = 0; i < outcomes.size(); ++i)
            text += tsv_row(outcomes[i], curve[i / size_t(n)].nfam, tasks[i].k, kr::replicate_seeds(*seeds, tasks[i].k), tests);
        if (!write_text(tsv_path, text)) {
            std::cerr << "kinroll-power: " << tsv_path << ": cannot be written\n";
            outputs_ok = false;
        } else {
            report += "wrote " + tsv_path + "\n";
        }
    }
    if (files) {
        // The run record as kinroll-replicate keeps it, one for each folder of replicates.
        for (size_t f = 0; f < nfams.size(); ++f) {
            const std::string sub = nfams.size() > 1 ? dir + "/nfam_" + std::to_string(nfams[f]) : dir;
            std::string record = "replicate\tfolder\tseed1\tseed2\tseed3\tstatus\tseconds\terror\n";
            // The same block of n outcomes as in the summaries, so each record lists the
            // replicates of one number of families. Failed ones are listed too, with their status
            // and error.
            for (size_t i = f * size_t(n); i < (f + 1) * size_t(n); ++i) {
                char s[32];
                std::snprintf(s, sizeof s, "%.3f", outcomes[i].seconds);
                const kr::rand_state r = kr::replicate_seeds(*seeds, tasks[i].k);
                record += std::to_string(tasks[i].k) + "\t" + folder_name(tasks[i].k) + "\t" + std::to_string(r.seed1) +
                          "\t" + std::to_string(r.seed2) + "\t" + std::to_string(r.seed3) + "\t" +
                          std::to_string(outcomes[i].status) + "\t" + s + "\t" + outcomes[i].error + "\n";
            }
            if (!write_text(sub + "/replicates.tsv", record)) {
                std::cerr << "kinroll-power: " << sub << "/replicates.tsv: cannot be written\n";
                outputs_ok = false;
            }
        }
        report += "wrote the replicates' folders in " + out_dir + "\n";
    }
#ifdef KINROLL_POWER_PLOT
    if (!plot_path.empty()) {
        std::string why;
        const std::string title = fs::path(study_path).filename().string() + ": " + std::to_string(n) + " replicates";
        if (!plot_power(plot_path, curve, title, alpha, why)) {
            std::cerr << "kinroll-power: " << plot_path << ": " << why << '\n';
            outputs_ok = false;
        } else {
            report += "wrote " + plot_path + "\n";
        }
    }
#endif
    // The report goes out last, so that its "wrote" lines name only outputs that were really
    // finished.
    if (!put(report)) return 3;
    // One failed replicate is enough for status 1, even though the power of the others has been
    // reported.
    return failed == 0 && outputs_ok ? 0 : 1;
}
