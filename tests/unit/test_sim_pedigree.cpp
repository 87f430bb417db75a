// The simulate command's pedigree file against a straight-line reference of the draw order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "text/words.h"
#include "model/settings.h"
#include "simulate/simulate_command.h"
#include "numeric/extended.h"
#include "numeric/normal.h"
#include "numeric/random.h"
#include "test_support.h"

namespace {

// Reference: the default model (4 markers at 0, 10, 20, 30 cM, trait locus at 15 cM
// third, 4 equally frequent alleles, p = 0.5, values -1 0 1, 4 polygenes with va 0,
// vc 0, ve 0.5), two founders and two children per family, the first `mzfam`
// families MZ. Written out draw by draw, apart from the program's own stages.
struct ref_person {
    // Index 0 is left unused in both tables so that loci, polygenes and slots count from 1. A
    // parent number of 0 marks a founder.
    int father = 0, mother = 0, sex = 0, twin = 1;
    // For a child this first holds founder labels 1 to 4, which are later replaced in place by the
    // alleles they point to.
    int loc[6][3] = {};   // [locus][slot]
    int pg[5][3] = {};    // [polygene][slot]
    double y = 0;
};

int coin() { return kr_test::rng.random() < 0.5 ? 1 : 2; }   // irandom(1,2)
// Each comparison passed adds one: u = 0.6 gives 1 + 1 + 1 + 0 = 3, and exactly 0.25 is still
// allele 1.
int quarter_allele() {
    const double u = kr_test::rng.random();
    return 1 + (u > 0.25) + (u > 0.5) + (u > 0.75);
}
// Not interchangeable with coin(): a draw of exactly 0.5 gives 1 here and 2 there.
int half_allele() { return kr_test::rng.random() <= 0.5 ? 1 : 2; }

// Draws from the shared kr_test::rng, so the caller sets its state first. Every draw moves the
// stream, hence no loop below can be reordered, merged or skipped without changing all later
// values.
std::vector<std::string> reference_lines(int nfam, int mzfam, int plevel) {
    const double pos[6] = {0, 0, 10, 15, 20, 30};
    double theta[6];
    // Haldane's map function on the distance in cM: 10 gives 0.5 * (1 - exp(-0.2)) = 0.0906, 5
    // gives 0.0476. The padding entry pos[0] makes theta[1] zero, so locus 1 still uses its two
    // draws but keeps the starting strand.
    for (int i = 1; i <= 5; ++i) theta[i] = 0.5 * (1 - std::exp(-0.02 * (pos[i] - pos[i - 1])));
    const int qtl = 3;
    std::vector<std::string> lines;
    for (int fam = 1; fam <= nfam; ++fam) {
        const bool mz = fam <= mzfam;
        ref_person p[5];
        p[1].sex = 1;
        p[2].sex = 2;
        for (int c = 3; c <= 4; ++c) { p[c].father = 1; p[c].mother = 2; }
        // An MZ family spends one draw on sex where another spends two, and both twins get the
        // result.
        if (mz) {
            p[4].sex = coin();
            p[3].sex = p[4].sex;
            p[3].twin = p[4].twin = 2;
        } else {
            p[3].sex = coin();
            p[4].sex = coin();
        }
        // Meioses carry founder labels: 1, 2 of the father, 3, 4 of the mother.
        const int first = mz ? 4 : 3;
        // Only person 4 has meioses in an MZ family; person 3's loci stay zero until the copy
        // further down.
        for (int c = first; c <= 4; ++c) {
            int a = coin(), b = coin();
            for (int i = 1; i <= 5; ++i) {
                // 3 - a swaps 1 and 2. Both draws are made at each locus whether or not a switch
                // follows, the father's before the mother's.
                if (kr_test::rng.random() < theta[i]) a = 3 - a;
                if (kr_test::rng.random() < theta[i]) b = 3 - b;
                p[c].loc[i][1] = a;       // label 1 or 2
                p[c].loc[i][2] = 2 + b;   // label 3 or 4
            }
        }
        // Founder marker alleles come after all the meioses. The trait locus is passed over
        // because its alleles are drawn in the next loop, together with the polygenes.
        for (int k = 1; k <= 2; ++k)
            for (int i = 1; i <= 5; ++i) {
                if (i == qtl) continue;
                p[k].loc[i][1] = quarter_allele();
                p[k].loc[i][2] = quarter_allele();
            }
        for (int k = 1; k <= 2; ++k) {
            p[k].loc[qtl][1] = half_allele();
            p[k].loc[qtl][2] = half_allele();
            for (int j = 1; j <= 4; ++j) {
                p[k].pg[j][1] = half_allele();
                p[k].pg[j][2] = half_allele();
            }
        }
        for (int c = first; c <= 4; ++c) {
            for (int i = 1; i <= 5; ++i)
                for (int s = 1; s <= 2; ++s) {
                    // Labels 1 and 2 lead to person 1, 3 and 4 to person 2, an odd label to slot
                    // 1: label 4 gives (4 + 1) / 2 = 2, slot 2. Overwriting is harmless because
                    // only founders are read.
                    const int label = p[c].loc[i][s];
                    p[c].loc[i][s] = p[(label + 1) / 2].loc[i][label % 2 ? 1 : 2];
                }
            for (int j = 1; j <= 4; ++j) {
                // Polygenes don't follow the labels: each takes a fresh coin per parent, so they
                // are inherited independently of each other and of the markers.
                p[c].pg[j][1] = p[1].pg[j][coin()];
                p[c].pg[j][2] = p[2].pg[j][coin()];
            }
        }
        if (mz) {
            // The twin receives the trait locus and polygenes only, not the markers, and no draws
            // are spent on it.
            for (int s = 1; s <= 2; ++s) p[3].loc[qtl][s] = p[4].loc[qtl][s];
            for (int j = 1; j <= 4; ++j)
                for (int s = 1; s <= 2; ++s) p[3].pg[j][s] = p[4].pg[j][s];
        }
        // The factor is zero, but the normal must still be drawn, once per family and ahead of the
        // persons, to keep the stream in step.
        const double c = std::sqrt(0.0) * kr::rannor(kr_test::rng, 0, 1);
        const double mu[4] = {0, -1, 0, 1};
        for (int q = 1; q <= 4; ++q) {
            // Drawn for each person, MZ twins included, so twins with equal genotypes still differ
            // in trait value.
            const double e = std::sqrt(0.5) * kr::rannor(kr_test::rng, 0, 1);
            // Alleles 1 1 sum to 2 and pick mu[1] = -1, 1 2 pick mu[2] = 0, and 2 2 pick mu[3] =
            // 1; mu[0] is never reached.
            const double g = mu[p[q].loc[qtl][1] + p[q].loc[qtl][2] - 1];
            // mean 0, polygenes 0 (va is 0), then g, c and e, added by the emulation.
            const double parts[5] = {0.0, 0.0, g, c, e};
            p[q].y = kr::extended_sum_general(parts, 5);
        }
        for (int q = 1; q <= 4; ++q) {
            char buf[256];
            int len = std::snprintf(buf, sizeof buf, "%6d %6d %6d %6d %s %d %12.6f", fam, q, p[q].father,
                                    p[q].mother, p[q].sex == 1 ? "m" : "f", p[q].twin, p[q].y);
            std::string line(buf, size_t(len));
            for (int i = 1; i <= 5; ++i) {
                // Level 0 leaves the trait locus out, level 1 shows it in map order, and level 2
                // appends the polygenes as well.
                if (i == qtl && plevel == 0) continue;
                // The first MZ twin prints 0 0 at each marker, while its trait genotype is still
                // shown.
                const bool untyped = mz && q == 3 && i != qtl;
                std::snprintf(buf, sizeof buf, " %2d %2d", untyped ? 0 : p[q].loc[i][1], untyped ? 0 : p[q].loc[i][2]);
                line += buf;
            }
            if (plevel > 1)
                for (int j = 1; j <= 4; ++j) {
                    std::snprintf(buf, sizeof buf, " %2d %2d", p[q].pg[j][1], p[q].pg[j][2]);
                    line += buf;
                }
            lines.push_back(line);
        }
    }
    return lines;
}

// A file that can't be opened yields an empty list, which the callers' size or equality checks
// then reject.
std::vector<std::string> file_lines(const std::string& name) {
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct pedigree_fixture : ::testing::Test {
    kr::model_settings m;
    // Tests name their files without a directory, so those land here.
    kr_test::temp_dir dir;   // the working directory while the test runs
    std::string old_dir;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the process has left the directory by
    // the time dir goes.
    void TearDown() override { ASSERT_EQ(chdir(old_dir.c_str()), 0); }
    // Advances the same generator the reference draws from, so a test must set the state again
    // before calling reference_lines.
    std::string run(const char* line) {
        kr::command_words w;
        w.count = kr::max_words;
        kr::args(line, w.count, &w.w[0][0], kr::word_width, 1);
        return kr_test::console_of([&] { kr::simulate_command(w, m, w.view(2), kr_test::rng); });
    }
};

TEST_F(pedigree_fixture, TwoFamiliesFromSeedsOneTwoThreeMatchTheReference) {
    const struct { int mzfam, plevel; } cases[] = {{1, 1}, {2, 0}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mzfam " << c.mzfam << " plevel " << c.plevel);
        m.mzfam = c.mzfam;
        m.plevel = c.plevel;
        kr_test::rng = {1, 2, 3};
        run("simulate two.ped 2");
        const std::vector<std::string> got = file_lines("two.ped");
        kr_test::rng = {1, 2, 3};
        const std::vector<std::string> want = reference_lines(2, c.mzfam, c.plevel);
        // Fatal on a mismatch, since the loop below indexes want by the size of got.
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
    }
}

// The same lines, pinned: a change of the draw order or of a column shows here too.
TEST_F(pedigree_fixture, TwoFamiliesPinned) {
    m.mzfam = 1;
    m.plevel = 1;
    kr_test::rng = {1, 2, 3};
    run("simulate two.ped 2");
    // In family 1 both twins have trait genotype 1 2 but different values, and person 3's markers
    // are zero.
    const std::vector<std::string> want = {
        "     1      1      0      0 m 1     0.725941  4  4  4  4  2  1  2  3  4  1",
        "     1      2      0      0 f 1    -0.204038  3  1  2  3  2  2  4  1  3  4",
        "     1      3      1      2 m 2     0.218276  0  0  0  0  1  2  0  0  0  0",
        "     1      4      1      2 m 2    -0.457251  4  3  4  2  1  2  3  4  1  3",
        "     2      1      0      0 m 1     0.653410  3  3  2  4  2  1  2  1  4  3",
        "     2      2      0      0 f 1    -0.448940  4  1  3  4  2  1  3  3  3  4",
        "     2      3      1      2 f 1    -0.134495  3  1  2  4  2  1  2  3  3  4",
        "     2      4      1      2 m 1     0.982944  3  4  2  3  2  2  2  3  4  4",
    };
    EXPECT_EQ(file_lines("two.ped"), want);
}

// Families continue the stream: the second command's families are the reference's
// families 3 and 4 of one long run, so no reseeding happens between commands.
TEST_F(pedigree_fixture, SecondCommandContinuesTheStream) {
    m.mzfam = 0;
    kr_test::rng = {1, 2, 3};
    run("simulate a.ped 2");
    run("simulate b.ped 2");
    kr_test::rng = {1, 2, 3};
    // Level 0 is passed while m.plevel is left alone, so this relies on the default settings
    // hiding the trait locus. Four families give 16 lines, of which the last eight belong to
    // b.ped.
    std::vector<std::string> want = reference_lines(4, 0, 0);
    std::vector<std::string> got = file_lines("b.ped");
    ASSERT_EQ(got.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        std::string w = want[8 + k];
        // Overwrites the six-wide family column: k = 5 gives 5 / 4 + 1 = 2, so family 4 becomes 2.
        // The five spaces fit one-digit numbers only.
        w.replace(0, 6, "     " + std::to_string(k / 4 + 1));   // numbered from 1 again
        EXPECT_EQ(got[k], w) << k;
    }
}

}  // namespace
