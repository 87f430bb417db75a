// Family shapes of read families: the refused files with their lines, shapes of nuclear families
// that write today's files byte for byte, and gene dropping, households and probands over a shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "model/family_shapes.h"
#include "model/run_record_fields.h"
#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "simulate/file_shapes.h"
#include "simulate/trait_values.h"
#include "simulate/transmission.h"
#include "numeric/random.h"
#include "text/stream_hooks.h"
#include "test_support.h"

namespace {

const std::string parents = "shape s 1\n1 0 0 m\n2 0 0 f\n";

std::string founders(int n) {
    std::string t = "shape many 1\n";
    for (int p = 1; p <= n; ++p) t += std::to_string(p) + " 0 0 ?\n";
    return t;
}

// Each text breaks a rule of the format, and the whole message is compared, line number included.
// Where two rules are broken the table also fixes which one is reported: in the first case father
// 4 also comes after person 3, yet the cycle is named.
TEST(ShapeFile, RefusedWithTheirLines) {
    struct refused {
        std::string text;
        // The marker allele count given to the parser. 0 means perfect markers, where each founder
        // needs two alleles of its own: 49 founders use 98, which fits two digits, and 50 would
        // use 100.
        int nall;
        const char* line;
    };
    const refused cases[] = {
        {parents + "3 4 2 m\n4 3 2 m\n", 4,
         "ERROR: t.fam, line 4: person 3 is among its own ancestors (a cycle through father 4)."},
        {parents + "3 3 2 m\n", 4, "ERROR: t.fam, line 4: person 3 is among its own ancestors (a cycle through father 3)."},
        {parents + "3 4 2 ?\n4 1 2 m\n", 4,
         "ERROR: t.fam, line 4: the father 4 of person 3 comes after person 3 (parents come first)."},
        {parents + "3 1 9 ?\n", 4, "ERROR: t.fam, line 4: the mother 9 of person 3 is not in the shape."},
        {parents + "3 1 1 ?\n", 4, "ERROR: t.fam, line 4: the mother 1 of person 3 is not female (f)."},
        {parents + "3 2 2 ?\n", 4, "ERROR: t.fam, line 4: the father 2 of person 3 is not male (m)."},
        {"shape s 1\n1 0 0 m\n2 0 0 ?\n3 1 2 ?\n", 4, "ERROR: t.fam, line 4: the mother 2 of person 3 is not female (f)."},
        {parents + "3 1 0 ?\n", 4, "ERROR: t.fam, line 4: a person has both parents in the shape or neither."},
        {parents + "3 1 2 m m1\n4 1 2 f m1\n", 4, "ERROR: t.fam, line 5: MZ zygote m1 has members of different sexes."},
        {parents + "3 1 2 ? m1\n4 1 2 m m1\n", 4, "ERROR: t.fam, line 5: MZ zygote m1 has members of different sexes."},
        {parents + "3 0 0 f\n4 1 2 ? m1\n5 1 3 ? m1\n", 4,
         "ERROR: t.fam, line 6: MZ zygote m1 has members of different parents."},
        {parents + "3 0 0 f\n4 1 2 ? d2\n5 1 3 ? d2\n", 4,
         "ERROR: t.fam, line 6: DZ pair d2 has members of different parents."},
        {parents + "3 1 2 ? m1\n4 1 2 ?\n", 4, "ERROR: t.fam, line 4: MZ zygote m1 has one member."},
        {"shape s 1\n1 0 0 m m1\n2 0 0 m m1\n", 4, "ERROR: t.fam, line 2: twins need their parents in the shape."},
        {"shape s 1\n1 0 0 m\n3 0 0 f\n", 4, "ERROR: t.fam, line 3: person 2 expected (persons are numbered 1, 2, ...)."},
        {parents + "3 1 2 x\n", 4, "ERROR: t.fam, line 4: sex is m, f or ?."},
        {parents + "3 1 2\n", 4, "ERROR: t.fam, line 4: a person needs its father, mother and sex."},
        {parents + "3 1 2 ? p m1\n", 4,
         "ERROR: t.fam, line 4: after the sex come twins (0, mN or dN), proband (p or -) and household (hN), in this "
         "order, each at most once."},
        {parents + "3 1 2 ? 0 p h1 h2\n", 4,
         "ERROR: t.fam, line 4: after the sex come twins (0, mN or dN), proband (p or -) and household (hN), in this "
         "order, each at most once."},
        {"# no shape yet\n1 0 0 m\n", 4, "ERROR: t.fam, line 2: a shape begins with: shape NAME COUNT."},
        {"shape s 0\n", 4, "ERROR: t.fam, line 1: the count of families is a whole number from 1 to 999999."},
        {"shape s 1000000\n", 4, "ERROR: t.fam, line 1: the count of families is a whole number from 1 to 999999."},
        {"shape s 600000\n1 0 0 m\nshape t 400000\n1 0 0 m\n", 4,
         "ERROR: t.fam, line 3: more than 999999 families in all."},
        {"shape s\n", 4, "ERROR: t.fam, line 1: a shape line is: shape NAME COUNT."},
        {"shape s 1\n1 0 0 m\nshape s 2\n1 0 0 m\n", 4, "ERROR: t.fam, line 3: shape s is named twice."},
        {"shape s 1\nshape t 1\n1 0 0 m\n", 4, "ERROR: t.fam, line 1: shape s has no persons."},
        {"# only a comment\n\n", 4, "ERROR: t.fam holds no shape."},
        {founders(1001), 4, "ERROR: t.fam, line 1002: more than 1000 persons in one family."},
        {founders(50), 0,
         "ERROR: t.fam, line 1: shape many has 50 founders, more than 49 with perfect markers (their alleles would not "
         "fit two digits)."},
    };
    for (const refused& c : cases) {
        kr::family_shape_set kept;
        // A name set beforehand shows whether a refused text has touched the caller's set, which
        // must come back as it went in.
        kept.file = "kept.fam";
        std::string error;
        EXPECT_FALSE(kr::parse_family_shapes(c.text, "t.fam", c.nall, kept, error)) << c.text;
        EXPECT_EQ(c.line, error) << c.text;
        EXPECT_EQ("kept.fam", kept.file);   // nothing stored
        EXPECT_TRUE(kept.shapes.empty());
    }
    // At the edges: 1000 persons, 49 founders with perfect markers, 50 with marker alleles.
    for (const auto& [text, nall] : std::vector<std::pair<std::string, int>>{
             {founders(1000), 4}, {founders(49), 0}, {founders(50), 4}}) {
        kr::family_shape_set s;
        std::string error;
        EXPECT_TRUE(kr::parse_family_shapes(text, "t.fam", nall, s, error)) << error;
    }
}

TEST(ShapeFile, WordsAndComments) {
    // Mixes the accepted spellings: a comment after the count, leading blanks and a tab, a CR
    // before the line end, and persons whose trailing words are left out. Twins, proband and
    // household may each be absent, but those given keep their order, with 0 and - as the explicit
    // "none".
    const std::string text =
        "# a comment line\n"
        "shape trio 3   # the count, then a comment\n"
        "  1 0 0 m 0 - h1\n"
        "\t2 0 0 f\n"
        "3 1 2 ? m7 p h2\r\n"
        "4 1 2 ? m7 p\n"
        "5 1 2 f d1 -\n"
        "6 1 2 ? d1\n"
        "shape pair 2\n1 0 0 m\n2 0 0 f\n";
    kr::family_shape_set s;
    std::string error;
    ASSERT_TRUE(kr::parse_family_shapes(text, "w.fam", 4, s, error)) << error;
    ASSERT_EQ(2u, s.shapes.size());
    // Families are counted over all shapes: 3 of trio and 2 of pair.
    EXPECT_EQ(5, s.families);
    const kr::file_shape& t = s.shapes[0];
    EXPECT_EQ("trio", t.name);
    EXPECT_EQ(3, t.count);
    EXPECT_EQ(2, t.founders);
    // Six persons give seven entries because entry 0 is unused, so person[p] is the file's person
    // p.
    ASSERT_EQ(7u, t.person.size());
    // One marked person is enough to set this for the whole shape, and likewise for households.
    // The shape pair has neither, so its flags stay false although trio's are set.
    EXPECT_TRUE(t.probands_marked);
    EXPECT_TRUE(t.households);
    EXPECT_EQ(7, t.person[3].mz);
    EXPECT_TRUE(t.person[3].proband);
    EXPECT_EQ(2, t.person[3].household);
    EXPECT_EQ(1, t.person[5].dz);
    EXPECT_EQ('f', t.person[5].sex);
    EXPECT_FALSE(s.shapes[1].probands_marked);
    EXPECT_FALSE(s.shapes[1].households);
}

// Runs the commands through the command loop and returns the console.
std::string run_commands(const std::string& commands) {
    // The closing quit ends the loop, so callers pass only their own commands. The bytes are
    // handed over by pointer, so this string has to stay in scope until the loop has returned and
    // the feed has been replaced by an empty one.
    const std::string input = commands + "quit\n";
    kr::feed_console_input(input.data(), input.size());
    const std::string out = kr_test::console_of([] { kr::command_loop(); });
    kr::feed_console_input(nullptr, 0);
    return out;
}

// A shape file of nuclear families of `children` children of drawn sex writes the file that
// today's nuclear families of the same settings and seeds write.
TEST(ShapeFile, NuclearShapesWriteTodaysFiles) {
    kr_test::temp_dir dir;
    // Map positions in cM, each with a blank in front so that the list can follow "set map"
    // directly: 0 to 58 in steps of 1, and 0 to 145 in steps of 2.5.
    std::string m1cm, m2_5cm;
    for (int i = 0; i < 59; ++i) {
        m1cm += " " + std::to_string(i);
        m2_5cm += " " + kr_test::g17(i * 2.5);
    }
    // The settings are whole command lines with their line ends, pasted into the session between
    // clear and the family counts. The number of children feeds both the shape text and "set
    // nsibs", so the two runs describe the same family.
    struct workload {
        const char* what;
        std::string settings;
        int children, families;
    };
    const workload cases[] = {
        {"59 markers 2.5 cM, 2 alleles", "set map" + m2_5cm + "\nset nall 2\n", 2, 20000},
        {"59 markers 1 cM, 10 alleles, 8 sibs, print 2",
         "set map" + m1cm + "\nset nall 10\nset nqtl 10\nset va 0.3 0.2 0.1 0.4\nset print 2\n", 8, 5000},
        {"prevalence 0.05, 2 high probands", "set prevalence 0.05\nset high 2\n", 2, 2000},
        {"X-linked, perfect markers, 3 sibs, shared environment", "set xlinked on\nset nall perfect\nset vc 0.3\n", 3, 3000},
    };
    for (const workload& w : cases) {
        // The parents are persons 1 and 2 and the children are numbered from 3: two children give
        // "3 1 2 ?" and "4 1 2 ?". The ? leaves their sex to be drawn, as it is for ordinary
        // nuclear families.
        std::string shape = "shape nuclear " + std::to_string(w.families) + "\n1 0 0 m\n2 0 0 f\n";
        for (int c = 0; c < w.children; ++c) shape += std::to_string(3 + c) + " 1 2 ?\n";
        {
            FILE* f = std::fopen(dir.file("n.fam").c_str(), "w");
            std::fputs(shape.c_str(), f);
            std::fclose(f);
        }
        const std::string today = dir.file("today.ped"), shaped = dir.file("shaped.ped");
        // Both files come from one session, so the settings are shared and only the source of the
        // families differs. MZ families and half sibs are set to 0 to leave plain nuclear families
        // for the first run. The seeds are set again before the second run because it has to start
        // from the same random state for the files to agree.
        run_commands("clear\nset print 0\n" + w.settings + "set seeds 1 2 3\nset mzfam 0\nset halfsibs 0\nset nsibs " +
                     std::to_string(w.children) + "\nset nfam " + std::to_string(w.families) + "\nsimulate " + today +
                     "\nset seeds 1 2 3\nread families " + dir.file("n.fam") + "\nsimulate " + shaped + "\n");
        const std::string a = kr_test::file_text(today), b = kr_test::file_text(shaped);
        // Guards the comparison below: two missing or empty files would be equal too. For 20000
        // families the file must exceed 800000 bytes.
        EXPECT_GT(a.size(), size_t(w.families) * 40) << w.what;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(a == b) << w.what;
    }
}

// Parses the text and converts its first shape to the form the simulation uses, founders first. A
// fatal assertion cannot be used in a function that returns a value, so after a refused text it is
// at(0) that stops the test, by throwing.
kr::pedigree_shape shape_of(const std::string& text, int nall) {
    kr::family_shape_set s;
    std::string error;
    EXPECT_TRUE(kr::parse_family_shapes(text, "t.fam", nall, s, error)) << error;
    return kr::shape_of_file(s.shapes.at(0));
}

// Three generations, an MZ zygote of three and a later founder, X-linked, perfect markers (every
// founder copy its own allele): every child's copies are its parents', a son's both his mother's,
// a daughter's first her father's one; the zygote's members are one genotype, markers included.
TEST(ShapeWalk, GenerationsTripletsAndTheX) {
    const std::string text = "shape s 1\n"
                             "1 0 0 m\n2 0 0 f\n"
                             "3 1 2 f m1\n4 1 2 f m1\n5 1 2 f m1\n"
                             "6 1 2 m\n"
                             "7 0 0 m\n"          // a founder after non-founders
                             "8 7 3 ?\n9 7 4 ?\n10 6 5 m\n11 0 0 f\n12 10 11 ?\n";
    const kr::pedigree_shape s = shape_of(text, 0);
    ASSERT_EQ(12, s.persons);
    ASSERT_EQ(4, s.founders);   // 1, 2, 7 and 11 first
    // The four founders take positions 1 to 4 and the others follow in file order: 3, 4, 5, 6, 8,
    // 9, 10, 12 become 5 to 12. So father 7 is at 3, mother 3 at 5, and the zygote fills 5, 6 and
    // 7, the positions used below.
    EXPECT_EQ(3, s.person[9].father);   // the file's 8 (father 7, mother 3) at 9
    EXPECT_EQ(5, s.person[9].mother);
    for (const bool xlinked : {true, false}) {
        kr::model_settings m;
        // Perfect markers, matching the 0 given to shape_of.
        m.alleles.nall = 0;
        m.xlinked = xlinked;
        kr::transmit_plan t;
        kr::fill_plan(t, m);
        // The block is sized from the shape and from the plan's locus counts, so the plan has to
        // be filled first. The same block is then reused for every family.
        kr::family_block f(s.persons, t.nloci, t.nqtl);
        kr::generator g(kr::rand_state{5, 6, 7});
        int sons = 0, daughters = 0;
        for (int family = 0; family < 300; ++family) {
            // The shape is laid out before alleles are passed down, since transmit works on the
            // family in the block. Both calls take the same generator, so their order is part of
            // what the seeds determine.
            kr::lay_out(f, s, g);
            kr::transmit(f, t, g);
            // Members 6 and 7 are compared with 5, the zygote's first: equal at each locus in both
            // copies, equal in sex, and carrying twin code 2.
            for (int p : {6, 7}) {
                for (int i = 1; i <= t.nloci; ++i) {
                    EXPECT_EQ(f.hap[5][i][1], f.hap[p][i][1]);
                    EXPECT_EQ(f.hap[5][i][2], f.hap[p][i][2]);
                }
                for (int j = 1; j <= t.nqtl; ++j) EXPECT_EQ(f.poly[5][j][1], f.poly[p][j][1]);
                EXPECT_EQ(f.sex[5], f.sex[p]);
                EXPECT_EQ(2, f.twin[p]);
            }
            for (int p = 1; p <= s.persons; ++p) {
                // Sex 1 is male. A male's single X allele is stored in both copies, so the two
                // must be equal.
                const bool hemi = xlinked && f.sex[p] == 1;
                for (int i = 1; i <= t.nloci; ++i) {
                    // The trait locus is numbered among the loci, and the copy checks below are
                    // for markers only.
                    if (i == t.qtl) continue;
                    if (hemi) { EXPECT_EQ(f.hap[p][i][1], f.hap[p][i][2]) << p; }
                    // A father of 0 marks a founder, who has no parents to compare with.
                    if (f.father[p] == 0) continue;
                    // Copy 1 comes from the father and copy 2 from the mother. An X-linked son is
                    // the exception: both his copies hold the mother's allele, so the check
                    // against the father is skipped for him.
                    const auto& fa = f.hap[f.father[p]][i];
                    const auto& mo = f.hap[f.mother[p]][i];
                    EXPECT_TRUE(f.hap[p][i][2] == mo[1] || f.hap[p][i][2] == mo[2]) << p;
                    if (hemi) continue;
                    EXPECT_TRUE(f.hap[p][i][1] == fa[1] || f.hap[p][i][1] == fa[2]) << p;
                    if (xlinked) { EXPECT_EQ(fa[1], f.hap[p][i][1]); }   // the father's one X
                }
                if (f.father[p] != 0) (f.sex[p] == 1 ? sons : daughters) += 1;
            }
        }
        EXPECT_GT(sons, 0);
        EXPECT_GT(daughters, 0);
    }
}

// Households: with the shared environment alone the trait is the household's, one value for its
// members and another for each other household; probands only among the persons marked.
TEST(ShapeTraits, HouseholdsAndMarkedProbands) {
    const kr::pedigree_shape s = shape_of("shape s 1\n1 0 0 m 0 - h1\n2 0 0 f 0 - h1\n3 0 0 m 0 - h2\n"
                                          "4 1 2 f 0 - h1\n5 3 4 ? 0 p h2\n6 3 4 ?\n",
                                          4);
    ASSERT_EQ(3, s.households);   // h1, h2 and person 6 on its own
    kr::model_settings m;
    // With equal genotype means and no polygenic or residual variance, the trait is the
    // household's draw alone, with mean 0 and variance 1. That is what allows exact equality
    // between members below.
    m.mu11 = m.mu12 = m.mu22 = 0;
    m.va = 0;
    m.ve = 0;
    m.vc = 1;
    m.high_thresh = 0;
    kr::transmit_plan t;
    kr::fill_plan(t, m);
    kr::family_block f(s.persons, t.nloci, t.nqtl);
    // Room for one point for each person and each household, here 6 + 3 = 9, made before
    // trait_values is called.
    f.points.resize(size_t(s.persons + s.households));
    kr::generator g(kr::rand_state{1, 2, 3});
    int high = 0;
    for (int family = 0; family < 200; ++family) {
        kr::lay_out(f, s, g);
        kr::transmit(f, t, g);
        // The polygenic scale is passed as 0 because va is 0.
        const kr::proband_counts n = kr::trait_values(f, m, 0, g);
        // Positions: founders 1, 2, 3 (file 1, 2, 3), then file 4, 5, 6.
        EXPECT_EQ(f.trait[1], f.trait[2]);
        EXPECT_EQ(f.trait[1], f.trait[4]);
        EXPECT_EQ(f.trait[3], f.trait[5]);
        EXPECT_NE(f.trait[1], f.trait[3]);
        EXPECT_NE(f.trait[6], f.trait[5]);
        // The threshold is 0 and a trait equal to it counts as high. The other persons may lie
        // above it too, but without the p mark they must not be counted.
        EXPECT_EQ(f.trait[5] >= 0 ? 1 : 0, n.high);   // person 5 alone may be a proband
        high += n.high;
    }
    // Person 5 is high in half of the families, so 100 of 200 are expected with a standard
    // deviation of about 7. The limits lie some seven deviations away.
    EXPECT_GT(high, 50);
    EXPECT_LT(high, 150);
}

}  // namespace

namespace {

// Correlations of relatives over 100000 extended twin families, one pair of each kind a family,
// against 2 phi A + Delta7 D + C over the total variance, C only for a pair of one household,
// derived by hand: the shape without households (the whole family shares C) and with those of
// examples/shapes (each couple with its children). A = VA 0.3 + the trait locus's additive 0.5
// (p = 1/2, means -1, 0.5, 1: alpha 1, 2pq alpha^2),
// D = (2pq d)^2 = 0.0625 (d = 0.5), C = 0.2, E = 0.4375, total 1.5. The bound is 4 standard errors
// of the batch means of 100 batches of 1000 families.
TEST(ShapeTraits, CorrelationsOfRelativesByKinship) {
    // Founders are persons 1 to 6 in both shapes, so putting founders first changes nothing and
    // the pairs below can use the file's numbers as positions.
    const char* const without = "shape t 1\n"
                                "1 0 0 m\n2 0 0 f\n3 0 0 m\n4 0 0 f\n5 0 0 m\n6 0 0 f\n"
                                "7 1 2 f m1\n8 1 2 f m1\n9 1 2 m\n10 3 4 m\n"
                                "11 10 7 ?\n12 10 7 ?\n13 5 8 ?\n14 5 8 ?\n15 9 6 ?\n16 9 6 ?\n";
    // The same pedigree with households. The twins 7 and 8 and their brother 9 live in h3, h4 and
    // h5, so they share no environment, while each couple shares one with its children.
    const char* const with = "shape t 1\n"
                             "1 0 0 m 0 - h1\n2 0 0 f 0 - h1\n3 0 0 m 0 - h2\n4 0 0 f 0 - h2\n5 0 0 m 0 - h4\n"
                             "6 0 0 f 0 - h5\n7 1 2 f m1 p h3\n8 1 2 f m1 p h4\n9 1 2 m 0 p h5\n10 3 4 m 0 - h3\n"
                             "11 10 7 ? 0 p h3\n12 10 7 ? 0 p h3\n13 5 8 ? 0 p h4\n14 5 8 ? 0 p h4\n"
                             "15 9 6 ? 0 p h5\n16 9 6 ? 0 p h5\n";
    for (const bool households : {false, true}) {
        SCOPED_TRACE(households ? "households" : "one family environment");
        const kr::pedigree_shape s = shape_of(households ? with : without, 4);
        kr::model_settings m;
        m.va = 0.3;
        m.mu11 = -1;
        m.mu12 = 0.5;
        m.mu22 = 1;
        m.vc = 0.2;
        m.ve = 0.4375;
        struct kind {
            const char* name;
            int a, b;
            // Indexed by the loop's bool: false gives the first value, true the second.
            double expected[2];   // one family environment; households
        };
        // Full sibs, for example: half of A = 0.8 is 0.4, a quarter of D = 0.0625 is 0.015625, and
        // C adds 0.2, which makes 0.615625. With households, 7 is in h3 and 9 in h5, so C drops
        // out and 0.415625 remains. Spouses share a household in both shapes and keep the 0.2.
        const kind kinds[] = {
            {"MZ twins (2 phi 1, Delta7 1)", 7, 8, {1.0625 / 1.5, 0.8625 / 1.5}},
            {"full sibs (1/2, 1/4)", 7, 9, {0.615625 / 1.5, 0.415625 / 1.5}},
            {"parent-offspring (1/2, 0)", 10, 11, {0.6 / 1.5, 0.6 / 1.5}},
            {"spouses (0, 0)", 10, 7, {0.2 / 1.5, 0.2 / 1.5}},
            {"grandparent (1/4, 0)", 1, 15, {0.4 / 1.5, 0.2 / 1.5}},
            {"avuncular (1/4, 0)", 9, 11, {0.4 / 1.5, 0.2 / 1.5}},
            {"MZ twin's child and co-twin (1/2, 0)", 8, 11, {0.6 / 1.5, 0.4 / 1.5}},
            {"first cousins (1/8, 0)", 11, 15, {0.3 / 1.5, 0.1 / 1.5}},
            {"children of MZ twins (1/4, 0)", 11, 13, {0.4 / 1.5, 0.2 / 1.5}},
        };
        constexpr int nkinds = int(std::size(kinds)), batches = 100, per_batch = 1000;
        kr::transmit_plan t;
        kr::fill_plan(t, m);
        kr::family_block f(s.persons, t.nloci, t.nqtl);
        // The one point more leaves room for an environment shared by the whole family.
        f.points.resize(size_t(s.persons + s.households + 1));
        kr::generator g(kr::rand_state{2, 7, 1});
        // Depends on the settings alone, so it is worked out once for all families.
        const double poly_scale = kr::poly_scale_of(m);
        // Running sums for a correlation, so no trait values have to be kept. For the pairs (1, 2)
        // and (3, 6), r() is (20 - 4 * 8 / 2) / sqrt((10 - 8) * (40 - 32)) = 4 / 4 = 1. It needs
        // pairs that vary in both values, or it divides by zero.
        struct sums {
            double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
            void add(double a, double b) { n += 1, x += a, y += b, xx += a * a, yy += b * b, xy += a * b; }
            double r() const { return (xy - x * y / n) / std::sqrt((xx - x * x / n) * (yy - y * y / n)); }
        };
        std::vector<sums> all(nkinds);
        std::vector<std::vector<double>> batch_r(nkinds);
        for (int b = 0; b < batches; ++b) {
            // Starts empty for each batch, while all keeps adding up over the whole run.
            std::vector<sums> batch(nkinds);
            for (int family = 0; family < per_batch; ++family) {
                kr::lay_out(f, s, g);
                kr::transmit(f, t, g);
                kr::trait_values(f, m, poly_scale, g);
                for (int k = 0; k < nkinds; ++k) {
                    // Each family gives one pair to each kind, so the pairs within a kind come
                    // from different families. The pooled sums give the estimate and the batch
                    // sums only its spread.
                    batch[size_t(k)].add(f.trait[kinds[k].a], f.trait[kinds[k].b]);
                    all[size_t(k)].add(f.trait[kinds[k].a], f.trait[kinds[k].b]);
                }
            }
            for (int k = 0; k < nkinds; ++k) batch_r[size_t(k)].push_back(batch[size_t(k)].r());
        }
        for (int k = 0; k < nkinds; ++k) {
            double mean = 0, ss = 0;
            for (double r : batch_r[size_t(k)]) mean += r / batches;
            for (double r : batch_r[size_t(k)]) ss += (r - mean) * (r - mean);
            // Dividing by batches - 1 gives the variance of one batch's correlation, and dividing
            // by batches that of their mean. Near a correlation of 0, batches of 1000 scatter by
            // about 0.032, so the standard error is about 0.0032 and the bound about 0.013.
            const double se = std::sqrt(ss / (batches - 1) / batches);
            EXPECT_NEAR(kinds[k].expected[households], all[size_t(k)].r(), 4 * se) << kinds[k].name << ", s.e. " << se;
        }
    }
}

}  // namespace

namespace {

// The run record's shapes field: written in the pedigree file's order (founders first), read
// back as written, and refused when its counts do not agree.
TEST(ShapeRecord, ShapesFieldWrittenAndRead) {
    kr::family_shape_set set;
    std::string error;
    // Shape a has a founder, person 4, after a non-founder, so the record's order differs from the
    // file's. Shape b marks no probands and has no households.
    ASSERT_TRUE(kr::parse_family_shapes("shape a 3\n1 0 0 m 0 - h1\n2 0 0 f\n3 1 2 ? m4 p h1\n4 0 0 f\n"
                                        "5 1 2 ? m4 p\nshape b 2\n1 0 0 m\n2 0 0 f\n3 1 2 ? d1\n4 1 2 ? d1\n",
                                        "r.fam", 4, set, error))
        << error;
    kr::model_settings m;
    // The settings hold only the address, so the set must outlive their use here.
    m.shapes = &set;
    kr::run_facts facts;
    const kr::run_field_row& row = kr::run_fields[int(kr::run_field::shapes)];
    EXPECT_TRUE(kr::field_written(row, m));
    const std::string text = kr::field_values(kr::run_field::shapes, m, facts);
    // The number of shapes, then for each its name, family count and person count, then four
    // numbers a person: MZ zygote, DZ pair, household, proband. Shape a lists the file's persons
    // 1, 2, 4, 3, 5, so its "4 0 1 1" is person 3. Shape b marks nobody, and there the children
    // are written as probands (1) and the founders are not.
    EXPECT_EQ("2 a 3 5 0 0 1 0 0 0 0 0 0 0 0 0 4 0 1 1 4 0 0 1 b 2 4 0 0 0 0 0 0 0 0 0 1 0 1 0 1 0 1", text);
    kr::run_facts back;
    std::string why;
    EXPECT_TRUE(kr::read_field_values(kr::run_field::shapes, text, m, back, why)) << why;
    EXPECT_EQ(text, back.shapes);
    // In order: nothing at all, two persons announced with numbers for one, two shapes announced
    // with one present, a number left over, and a word where the count belongs.
    for (const char* bad : {"", "1 a 3 2 0 0 0 0", "2 a 3 1 0 0 0 1", "1 a 3 1 0 0 0 1 9", "x"})
        EXPECT_FALSE(kr::read_field_values(kr::run_field::shapes, bad, m, back, why)) << bad;
    // Without shapes in the settings the record leaves the field out.
    m.shapes = nullptr;
    EXPECT_FALSE(kr::field_written(row, m));
}

}  // namespace
