// kinroll-replicate's command line.
#include "tools/replicate/replicate_options.h"

#include "model/seed_words.h"
#include "text/number_words.h"
#include "text/option_words.h"

namespace kr {

// Turns the command line into the settings of a run, in one pass that ends at the first --help,
// --version or bad word. A value is checked as soon as it is read; what depends on the whole line,
// such as a missing study or an option that needs --slurm, is checked after the last word.
// Settings read before an error stay in `o`, so the caller has to look at the request first.
tool_words parse_replicate_options(int argc, const char* const* argv, replicate_options& o) {
    auto usage = [](std::string why) { return tool_words{tool_request::usage, std::move(why)}; };
    bool n_given = false;
    option_words words{argc, argv};
    while (words.next()) {
        const std::string a = words.word();
        std::string v;
        if (a == "--help" || a == "-h") return {tool_request::help, ""};
        if (a == "--version") return {tool_request::version, ""};
        if (a == "-n") {
            if (!words.value(v) || !whole_number(v, 1, 1000000000, o.n)) return usage("-n needs a number of replicates, 1 or more");
            n_given = true;
        } else if (a == "--out") {
            if (!words.value(o.out) || o.out.empty()) return usage("--out needs a folder");
        } else if (a == "--seeds") {
            rand_state s;
            std::string why;
            // The position is handed over so that reading goes on after the seed words. The seeds
            // reach `o` only when they were read without an error.
            if (!read_seed_words(argc, argv, words.at, s, why)) return usage(why);
            o.seeds = s;
        } else if (a == "--jobs") {
            int64_t j;
            if (!words.value(v) || !whole_number(v, 1, 100000, j)) return usage("--jobs needs a number, 1 or more");
            o.jobs = unsigned(j);
            o.jobs_given = true;
        } else if (a == "--per-task") {
            int64_t k;
            if (!words.value(v) || !whole_number(v, 1, 100000, k)) return usage("--per-task needs a number, 1 or more");
            o.per_task = uint32_t(k);
        } else if (a == "--then") {
            if (!words.value(o.then) || o.then.empty()) return usage("--then needs a command");
        } else if (a == "--sbatch") {
            if (!words.value(o.sbatch)) return usage("--sbatch needs options");
        } else if (a == "--slurm") {
            o.slurm = true;
        } else if (a == "--dry-run") {
            o.dry_run = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (o.study.empty()) {
            o.study = a;
        } else {
            return usage("one study only: " + a);
        }
    }
    if (o.study.empty()) return usage("no study given");
    if (!n_given) return usage("-n N is needed");
    // A per_task of 0 means not given, since the option itself takes 1 or more. An empty --sbatch
    // text likewise counts as not given and passes without --slurm.
    if ((o.dry_run || !o.sbatch.empty() || o.per_task > 0) && !o.slurm)
        return usage("--sbatch, --per-task and --dry-run go with --slurm");
    return {};
}

}  // namespace kr
