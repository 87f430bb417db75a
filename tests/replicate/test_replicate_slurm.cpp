// The job array's pieces: ranges of replicates, each task's share of them, the default share,
// and the quoting of the values the script carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate/replicate_slurm.h"

namespace {

using kr::replicate::array_ranges;
using kr::replicate::default_per_task;
using kr::replicate::parse_ranges;
using kr::replicate::task_share;
using list = std::vector<uint32_t>;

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
    EXPECT_EQ(array_ranges({1, 2}), "1-2");
    for (const char* bad : {"", "0", "1-", "-3", "5-4", "1,,2", "1,", ",1", "2,1", "3,3", "1-3,2", "a", "1 2", "1-1000001"})
        EXPECT_TRUE(parse_ranges(bad).empty()) << bad;
}

TEST(ReplicateSlurm, TaskShares) {
    const list todo = {3, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(task_share(todo, 4, 1), (list{3, 7, 12, 13}));
    EXPECT_EQ(task_share(todo, 4, 3), (list{18, 19, 20}));
    EXPECT_EQ(task_share(todo, 4, 4), list{});
    EXPECT_EQ(task_share(todo, 4, 0), list{});
    EXPECT_EQ(task_share(todo, 20, 1), todo);
    // Every replicate in exactly one task, in order, for shares that divide and that do not.
    for (uint32_t per : {1u, 2u, 3u, 5u, 11u, 12u}) {
        list all;
        for (uint32_t t = 1; t <= (todo.size() + per - 1) / per; ++t) {
            const list share = task_share(todo, per, t);
            EXPECT_FALSE(share.empty()) << per << " " << t;
            all.insert(all.end(), share.begin(), share.end());
        }
        EXPECT_EQ(all, todo) << per;
    }
}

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
    EXPECT_EQ(kr::replicate::shell_quoted("it's"), "'it'\\''s'");
    EXPECT_EQ(kr::replicate::sbatch_output_pattern("/a/50% \"q\" #1"), "\"/a/50%% \\\"q\\\" #1/slurm-%A_%a.out\"");
}

}  // namespace
