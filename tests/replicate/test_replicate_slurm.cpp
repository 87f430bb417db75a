// The job array's pieces: ranges of replicates, each task's share of them, the default share,
// and the quoting of the values the script carries; the command line and the run record's rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate/replicate_options.h"
#include "tools/replicate/replicate_record.h"
#include "tools/replicate/replicate_slurm.h"

namespace {

using kr::replicate::array_ranges;
using kr::replicate::default_per_task;
using kr::replicate::parse_ranges;
using kr::replicate::task_share;
using list = std::vector<uint32_t>;

// Each text is parsed, then its numbers go through array_ranges and parse_ranges again, so the two
// must be inverse on lists of numbers, not on text: "1,2" comes back as "1-2".
TEST(ReplicateSlurm, RangesBothWays) {
    struct range_case {
        std::string text;
        list numbers;
    } cases[] = {
        {"1-5", {1, 2, 3, 4, 5}}, {"3", {3}}, {"3,7,12-14", {3, 7, 12, 13, 14}}, {"1,2", {1, 2}},
    };
    for (const range_case& c : cases) {
        EXPECT_EQ(parse_ranges(c.text), c.numbers) << c.text;
        EXPECT_EQ(parse_ranges(array_ranges(c.numbers)), c.numbers) << c.text;
    }
    // The round trip above would also pass if two neighbours were written "1,2"; this pins the
    // joined form.
    EXPECT_EQ(array_ranges({1, 2}), "1-2");
    // An empty list is the sign of refusal. Numbers start at 1 and must strictly ascend across the
    // whole text: "3,3" repeats, and in "1-3,2" the 2 is already inside the range.
    for (const char* bad : {"", "0", "1-", "-3", "5-4", "1,,2", "1,", ",1", "2,1", "3,3", "1-3,2", "a", "1 2", "1-1000001"})
        EXPECT_TRUE(parse_ranges(bad).empty()) << bad;
}

TEST(ReplicateSlurm, TaskShares) {
    const list todo = {3, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(task_share(todo, 4, 1), (list{3, 7, 12, 13}));
    EXPECT_EQ(task_share(todo, 4, 3), (list{18, 19, 20}));
    // Three tasks already cover the 11 entries, so a fourth gets an empty share.
    EXPECT_EQ(task_share(todo, 4, 4), list{});
    // No task has the number 0, which must not be taken for the first.
    EXPECT_EQ(task_share(todo, 4, 0), list{});
    EXPECT_EQ(task_share(todo, 20, 1), todo);
    // Every replicate in exactly one task, in order, for shares that divide and that do not.
    for (uint32_t per : {1u, 2u, 3u, 5u, 11u, 12u}) {
        list all;
        // The division rounds up, so a partial last share counts as a task: 2 per task gives (11 +
        // 1) / 2 = 6, and 12 per task gives 22 / 12 = 1.
        for (uint32_t t = 1; t <= (todo.size() + per - 1) / per; ++t) {
            const list share = task_share(todo, per, t);
            EXPECT_FALSE(share.empty()) << per << " " << t;
            all.insert(all.end(), share.begin(), share.end());
        }
        EXPECT_EQ(all, todo) << per;
    }
}

// The expected values are replicates over the smaller of 4 x cores and 1000 tasks, rounded up: 61
// on 15 cores is 61 / 60, so 2. With 0 cores the share must still be 1, not a division by zero.
TEST(ReplicateSlurm, DefaultShare) {
    struct share_case {
        size_t replicates;
        unsigned cores;
        uint32_t per_task;
    } cases[] = {
        {300, 15, 5},     // 60 tasks, 4 a core
        {8, 4, 1},        // fewer replicates than 4 tasks a core: one each
        {61, 15, 2},      // 31 tasks
        {1619, 1000, 2},  // at most 1000 tasks
        {1, 0, 1},
    };
    for (const share_case& c : cases)
        EXPECT_EQ(default_per_task(c.replicates, c.cores), c.per_task) << c.replicates << " on " << c.cores;
}

TEST(ReplicateSlurm, Quoting) {
    // Nothing can be escaped inside single quotes, so the quoting closes, adds \' and opens again.
    EXPECT_EQ(kr::replicate::shell_quoted("it's"), "'it'\\''s'");
    // Slurm expands % in this pattern, so the directory's own % is doubled while %A_%a stays
    // single, giving each array task its own file.
    EXPECT_EQ(kr::replicate::sbatch_output_pattern("/a/50% \"q\" #1"), "\"/a/50%% \\\"q\\\" #1/slurm-%A_%a.out\"");
}


TEST(ReplicateOptions, WordsLandInTheirPlaces) {
    struct options_case {
        std::vector<const char*> words;
        kr::tool_request request;
        std::string why;
        // An empty out leaves two spaces in a row, and "-" stands for no seeds given.
        std::string shown;  // study out n seeds jobs per_task slurm dry_run | then | sbatch, when run
    } const cases[] = {
        {{"s.cmd", "-n", "12"}, kr::tool_request::run, "", "s.cmd  12 - 0 0 0 0 ||"},
        {{"-n", "3", "s.cmd", "--out", "d", "--seeds", "30268", "0", "30322", "--jobs", "4", "--then", "ls -l"},
         kr::tool_request::run, "", "s.cmd d 3 30268,0,30322 4 0 0 0 |ls -l|"},
        {{"s.cmd", "-n", "2", "--slurm", "--per-task", "5", "--sbatch", "--time=10", "--dry-run"}, kr::tool_request::run,
         "", "s.cmd  2 - 0 5 1 1 ||--time=10"},
        {{"s.cmd"}, kr::tool_request::usage, "-n N is needed", ""},
        {{"-n", "2"}, kr::tool_request::usage, "no study given", ""},
        {{"s.cmd", "-n", "0"}, kr::tool_request::usage, "-n needs a number of replicates, 1 or more", ""},
        {{"s.cmd", "-n", "+2"}, kr::tool_request::usage, "-n needs a number of replicates, 1 or more", ""},
        // Each seed within its generator's modulus.
        {{"s.cmd", "-n", "2", "--seeds", "30269", "1", "1"}, kr::tool_request::usage,
         "--seeds needs three seeds: A in 0..30268, B in 0..30306, C in 0..30322", ""},
        {{"s.cmd", "-n", "2", "--seeds", "0", "0", "0"}, kr::tool_request::usage, "--seeds: the seeds must not all be 0", ""},
        {{"s.cmd", "-n", "2", "--dry-run"}, kr::tool_request::usage, "--sbatch, --per-task and --dry-run go with --slurm", ""},
        {{"s.cmd", "t.cmd", "-n", "2"}, kr::tool_request::usage, "one study only: t.cmd", ""},
        {{"s.cmd", "--version", "-n", "x"}, kr::tool_request::version, "", ""},
    };
    for (const options_case& c : cases) {
        // The first word is the program's name and must not be taken for the study.
        std::vector<const char*> argv = {"kinroll-replicate"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        // Fresh options for each case, so nothing set by one command line shows in the next.
        kr::replicate_options o;
        const kr::tool_words w = kr::parse_replicate_options(static_cast<int>(argv.size()), argv.data(), o);
        EXPECT_EQ(w.request, c.request) << c.why << " / " << w.why;
        EXPECT_EQ(w.why, c.why);
        // After a usage or version request the options are not compared, so those cases leave
        // shown empty.
        if (c.request != kr::tool_request::run) continue;
        const std::string seeds = o.seeds ? std::to_string(o.seeds->seed1) + "," + std::to_string(o.seeds->seed2) + "," +
                                                std::to_string(o.seeds->seed3)
                                          : "-";
        EXPECT_EQ(o.study + " " + o.out + " " + std::to_string(o.n) + " " + seeds + " " + std::to_string(o.jobs) + " " +
                      std::to_string(o.per_task) + " " + std::to_string(o.slurm) + " " + std::to_string(o.dry_run) +
                      " |" + o.then + "|" + o.sbatch,
                  c.shown);
    }
}

// A row of replicates.tsv is taken only whole and within its ranges: a seed beyond its modulus
// or a number with a sign would be a replicate that its master seeds never made.
TEST(ReplicateRecord, RowsWithinTheirRanges) {
    // A row has eight tab-separated fields. The last may be empty, but the tab before it must be
    // there, which is why the final case is refused.
    struct row_case {
        std::string line;
        bool taken;
    } const cases[] = {
        {"1\tr0001\t1\t2\t3\t0\t0.50\t", true},
        {"2\tr0002\t30268\t30306\t30322\t-\t-\t", true},
        {"1\tr0001\t30269\t2\t3\t0\t0.50\t", false},
        {"1\tr0001\t+1\t2\t3\t0\t0.50\t", false},
        {"0\tr0000\t1\t2\t3\t0\t0.50\t", false},
        {"1\tr0001\t1\t2\t3\t-1\t0.50\t", false},
        {"1\tr0001\t1\t2\t3\t0\t0.50", false},
    };
    for (const row_case& c : cases) EXPECT_EQ(kr::replicate::parse_row(c.line).has_value(), c.taken) << c.line;
    const std::optional<kr::replicate::replicate_row> r = kr::replicate::parse_row("7\tr0007\t4\t5\t6\t1\t2.25\tboom");
    // Stops the test here on a refused row, since the next line dereferences the optional.
    ASSERT_TRUE(r.has_value());
    // With its last field filled, the row must come back character for character.
    EXPECT_EQ(kr::replicate::format_row(*r), "7\tr0007\t4\t5\t6\t1\t2.25\tboom");
}

}  // namespace
