// Runs on a map file through the command loop, judged from their files: the IBD segments of each
// kind of relative pair against the shares their relationship gives (derived by hand: a parent and
// child share one copy everywhere; full sibs 0, 1 or 2 copies with probabilities 1/4, 1/2, 1/4 at
// each place, half sibs 0 or 1 with 1/2 each, MZ twins both copies; on the X a father passes his
// one copy whole to a daughter and none to a son, so sisters share their father's copy and their
// mother's with probability 1/2), and the X hemizygous in males in the pedigree file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "model/genetic_map.h"
#include "model/map_file.h"
#include "simulate/family_alleles.h"
#include "simulate/family_layout.h"
#include "simulate/map_transmission.h"
#include "text/stream_hooks.h"
#include "test_support.h"

namespace {

std::string run_commands(const std::string& commands) {
    const std::string input = commands + "quit\n";
    kr::feed_console_input(input.data(), input.size());
    const std::string out = kr_test::console_of([] { kr::command_loop(); });
    kr::feed_console_input(nullptr, 0);
    return out;
}

struct person {
    int father = 0, mother = 0, twin = 1;
    char sex = 'm';
    std::vector<int> alleles;   // two a marker, in file order
};

// Mean and standard error of a sample.
struct sample {
    std::vector<double> x;
    double mean() const {
        double s = 0;
        for (double v : x) s += v;
        return s / double(x.size());
    }
    double se() const {
        const double m = mean();
        double s = 0;
        for (double v : x) s += (v - m) * (v - m);
        return std::sqrt(s / double(x.size() - 1) / double(x.size()));
    }
};

TEST(MapRuns, IbdSegmentsOfRelativesAndTheHemizygousX) {
    kr_test::temp_dir dir;
    // Two autosomes and an X of 101 markers each, 1 cM apart: a segment from a to b cM holds
    // b - a + 1 markers, so the shares below count markers.
    constexpr int per_chromosome = 101;
    {
        std::ofstream map(dir.file("g.map"));
        for (const char* c : {"1", "2", "X"})
            for (int k = 0; k < per_chromosome; ++k) map << c << " m" << c << "_" << k << " " << k << "\n";
    }
    const std::string ped = dir.file("g.ped");
    const std::string out = run_commands("set seeds 11 22 33\nset nall perfect\nset nqtl 0\nread map " + dir.file("g.map") +
                                         "\nset ibd on\nset halfsibs 1000\nsimulate " + ped + " 4000 3 1000\n");
    ASSERT_NE(out.find("IBD segments written to"), std::string::npos) << out;

    // The pedigree file: males show their X copy twice; a son's X allele is one of his mother's,
    // a daughter's first X allele is her father's.
    std::map<int, std::map<int, person>> fam;
    std::ifstream in(ped);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        int f, id;
        person p;
        double trait;
        w >> f >> id >> p.father >> p.mother >> p.sex >> p.twin >> trait;
        for (int a; w >> a;) p.alleles.push_back(a);
        ASSERT_EQ(p.alleles.size(), size_t(6 * per_chromosome)) << line;
        fam[f][id] = p;
    }
    ASSERT_EQ(fam.size(), 4000u);
    int64_t x_checked = 0;
    for (auto& [f, persons] : fam)
        for (auto& [id, p] : persons)
            for (int k = 2 * per_chromosome; k < 3 * per_chromosome; ++k) {
                const int a = p.alleles[size_t(2 * k)], b = p.alleles[size_t(2 * k + 1)];
                if (a == 0) continue;   // an untyped co-twin
                ++x_checked;
                if (p.sex == 'm') {
                    ASSERT_EQ(a, b) << "family " << f << " person " << id;
                }
                if (p.father == 0) continue;
                const person& mo = persons[p.mother];
                const int from_mother = p.sex == 'm' ? a : b;
                ASSERT_TRUE(from_mother == mo.alleles[size_t(2 * k)] || from_mother == mo.alleles[size_t(2 * k + 1)]);
                if (p.sex == 'f') {
                    ASSERT_EQ(a, persons[p.father].alleles[size_t(2 * k)]);
                }
            }
    EXPECT_GT(x_checked, 4000 * 4 * per_chromosome);

    // The segments: per pair the markers shared in one copy and in two, autosomes and X apart.
    struct shares {
        int ibd[2][3] = {};   // [autosome 0 / X 1][state]
    };
    std::map<int, std::map<std::pair<int, int>, shares>> seg;
    std::ifstream s(ped.substr(0, ped.size() - 4) + ".seg");
    while (std::getline(s, line)) {
        std::istringstream w(line);
        std::string a, b, chrom, bp1, bp2, type;
        double from, to, length;
        w >> a >> b >> chrom >> bp1 >> bp2 >> type >> from >> to >> length;
        const int f = std::stoi(a.substr(0, a.find('_')));
        const int p = std::stoi(a.substr(a.find('_') + 1)), q = std::stoi(b.substr(b.find('_') + 1));
        ASSERT_EQ(f, std::stoi(b.substr(0, b.find('_'))));
        ASSERT_LT(p, q);
        ASSERT_TRUE(type == "IBD1" || type == "IBD2") << line;
        ASSERT_DOUBLE_EQ(length, to - from);
        seg[f][{p, q}].ibd[chrom == "X"][type[3] - '0'] += int(std::lround(to - from)) + 1;
    }

    // One pair of each kind a family, so that the pairs are independent.
    enum kind { parent_child, full_sibs, half_sibs, mz, father_son, father_daughter, sisters, kinds };
    sample share[kinds][2][3];   // [kind][autosome / X][state 1, 2 as 1, 2]
    for (auto& [f, persons] : fam) {
        bool seen[kinds] = {};
        for (auto& [p, a] : persons)
            for (auto& [q, b] : persons) {
                if (q <= p) continue;
                int k = -1;
                if (b.father == p || b.mother == p) k = parent_child;
                else if (a.twin == 2 && b.twin == 2) k = mz;
                else if (a.father != 0 && a.father == b.father && a.mother == b.mother) k = full_sibs;
                else if (a.father != 0 && (a.father == b.father) != (a.mother == b.mother)) k = half_sibs;
                const shares& sh = seg[f][{p, q}];
                auto add = [&](int kk) {
                    if (seen[kk]) return;
                    seen[kk] = true;
                    for (int c = 0; c < 2; ++c)
                        for (int st = 1; st <= 2; ++st)
                            share[kk][c][st].x.push_back(sh.ibd[c][st] / double(c == 0 ? 2 * per_chromosome : per_chromosome));
                };
                if (k >= 0) add(k);
                if (k == parent_child && b.father == p) add(b.sex == 'm' ? father_son : father_daughter);
                if (k == full_sibs && a.sex == 'f' && b.sex == 'f') add(sisters);
            }
    }
    struct expectation {
        const char* what;
        int kind, chromosomes, state;
        double share;
        bool exact;   // every pair shares just so
    };
    const expectation cases[] = {
        {"parent and child, one copy", parent_child, 0, 1, 1.0, true},
        {"parent and child, two copies", parent_child, 0, 2, 0.0, true},
        {"full sibs, one copy", full_sibs, 0, 1, 0.5, false},
        {"full sibs, two copies", full_sibs, 0, 2, 0.25, false},
        {"half sibs, one copy", half_sibs, 0, 1, 0.5, false},
        {"half sibs, two copies", half_sibs, 0, 2, 0.0, true},
        {"MZ twins, two copies", mz, 0, 2, 1.0, true},
        {"X: father and son, one copy", father_son, 1, 1, 0.0, true},
        {"X: father and daughter, one copy", father_daughter, 1, 1, 1.0, true},
        {"X: sisters, one copy", sisters, 1, 1, 0.5, false},
        {"X: sisters, two copies", sisters, 1, 2, 0.5, false},
    };
    for (const expectation& e : cases) {
        const sample& x = share[e.kind][e.chromosomes][e.state];
        ASSERT_GT(x.x.size(), 300u) << e.what;
        if (e.exact) {
            for (double v : x.x) ASSERT_DOUBLE_EQ(v, e.share) << e.what;
        } else {
            EXPECT_NEAR(x.mean(), e.share, 4 * x.se()) << e.what << ": " << x.x.size() << " pairs, se " << x.se();
        }
    }
}

// The written alleles of every range of markers straight from the segments (family_alleles on a
// map file) against the rows the pedigree file is written from, over families of every kind, the
// trait locus between two markers of a chromosome, an X between two autosomes; and the founders'
// alleles of biallelic markers by their fast path against the general one.
TEST(MapRuns, AllelesFromSegmentsMatchTheRows) {
    std::string text;
    for (int k = 0; k < 9; ++k)
        text += "1 a" + std::to_string(k) + " " + std::to_string(k * 7) + " - " + std::to_string(k * 8) + " " +
                std::to_string(k * 6) + " 0.3,0.7\n";
    text += "1 qtl 30 - 34 26\n";
    for (int k = 0; k < 8; ++k) text += "X x" + std::to_string(k) + " " + std::to_string(k * 9) + " - " + std::to_string(k * 9) + " 0\n";
    for (int k = 0; k < 7; ++k)
        text += "3 c" + std::to_string(k) + " " + std::to_string(k * 20) + " - " + std::to_string(k * 25) + " " +
                std::to_string(k * 15) + "\n";
    for (int k = 0; k < 100; ++k) {   // words of bits
        const std::string cm = std::to_string(k * 1.5);
        text += "4 d" + std::to_string(k) + " " + cm + " - " + cm + " " + cm + "\n";
    }
    kr::map_file_data map;
    std::string error;
    ASSERT_TRUE(kr::parse_map_file(text, "t.map", map, error)) << error;
    for (const int nall : {3, 0, 2}) {
        SCOPED_TRACE(nall);
        kr::model_settings m;
        m.map_file = &map;
        m.nsibs = 4;
        m.mzfam = 20;
        m.halfsibs = 20;
        m.nu_female = 2.5;
        kr::mkfreq(nall, m.alleles);
        m.alleles.nall = nall;
        kr::transmit_plan plan;
        kr::fill_plan(plan, m);
        kr::map_run run;
        kr::plan_map_run(run, m);
        ASSERT_EQ(run.loci.qtl, 5);   // after the marker at 28 cM
        ASSERT_EQ(run.two_alleles, nall == 2);
        kr::map_run general = run;    // the founders' alleles marker by marker
        general.two_alleles = false;
        kr::map_family general_copies;
        plan.qtl = plan.cut = run.loci.qtl + 1;
        plan.markers = int(run.markers);
        plan.map = &run;
        kr::map_family copies;
        kr::family_block f;
        kr::family_counters n;
        kr_test::rng = {5, 6, 7};
        kr::generator& g = kr_test::rng;
        const int markers = int(run.markers);
        f.make_room(kr::max_persons, markers + 1, plan.nqtl);
        f.copies = &copies;
        int64_t compared = 0, hemizygous = 0, coded = 0;
        std::vector<uint64_t> room;
        for (int fam = 1; fam <= 60; ++fam) {
            kr::make_layout(f, m, n, g);
            if (run.two_alleles) {   // the fast path's alleles and draws are the general path's
                kr::family_block f2 = f;
                kr::generator g2 = g;
                kr::transmit_plan plan2 = plan;
                plan2.map = &general;
                kr::drop_genes_on_map(f2, plan2, general, general_copies, g2);
                kr::drop_genes_on_map(f, plan, run, copies, g);
                ASSERT_EQ(g.draws_used(), g2.draws_used());
                ASSERT_EQ(g.random(), g2.random());
                for (int32_t copy = 1; copy <= 2 * f.founders; ++copy)
                    for (size_t k = 0; k < size_t(markers); ++k)
                        ASSERT_EQ(kr::founder_allele(run, copies, copy, k), kr::founder_allele(general, general_copies, copy, k));
            } else {
                kr::drop_genes_on_map(f, plan, run, copies, g);
            }
            kr::markers_to_rows(f, run, copies);
            for (int first = 0; first < markers; first += 5)
                for (const int count : {1, 4, markers - first}) {
                    if (first + count > markers) continue;
                    std::vector<uint16_t> out(size_t(f.persons * count * 2), 999);
                    kr::family_alleles(f, plan, first, count, out.data());
                    for (int p = 1; p <= f.persons; ++p)
                        for (int k = 0; k < count; ++k) {
                            const int mk = first + k, row = run.loci.locus_of(mk) + 1;
                            const bool hemi = f.sex[p] == 1 && run.x_marker[size_t(mk)];
                            const uint16_t* got = &out[size_t(((p - 1) * count + k) * 2)];
                            ASSERT_EQ(got[0], f.hap[p][row][1]) << "family " << fam << " person " << p << " marker " << mk;
                            ASSERT_EQ(got[1], hemi ? 0 : f.hap[p][row][2]) << "family " << fam << " person " << p << " marker " << mk;
                            if (hemi) {
                                ASSERT_EQ(f.hap[p][row][1], f.hap[p][row][2]);
                            }
                            ++compared;
                            hemizygous += hemi && got[0] != 0;
                        }
                    if (!run.two_alleles) continue;
                    // The .bed codes straight from the segments: these pairs as bed_row writes them
                    // (allele 2 the .bim's), an untyped co-twin with its twin's, four persons a byte.
                    const size_t mb = size_t(f.persons + 3) / 4;
                    std::vector<unsigned char> codes(mb * size_t(count), 0xee);
                    kr::map_bed_codes(f, run, copies, first, count, codes.data(), room);
                    for (int k = 0; k < count; ++k)
                        for (int p = 1; p <= 4 * int(mb); ++p) {
                            const unsigned got = codes[size_t(k) * mb + size_t(p - 1) / 4] >> (2 * ((p - 1) % 4)) & 3;
                            unsigned want = 0;   // past the last person
                            if (p <= f.persons) {
                                const int twin = f.shape->person[size_t(p)].twin_of;
                                const int q = twin != 0 && !f.shape->typed_twins ? twin : p;
                                const uint16_t* pair = &out[size_t(((q - 1) * count + k) * 2)];
                                const uint16_t y = pair[1] == 0 ? pair[0] : pair[1];
                                want = pair[0] != y ? 2u : pair[0] == 2 ? 3u : 0u;
                                ++coded;
                            }
                            ASSERT_EQ(got, want) << "family " << fam << " person " << p << " marker " << first + k;
                        }
                }
        }
        EXPECT_GT(compared, 10000);
        if (run.two_alleles) {
            EXPECT_GT(coded, 10000);
        }
        EXPECT_GT(hemizygous, 1000);
    }
}

// The pedigree file's recombination between two markers of a sex-specific map, in fathers'
// and mothers' meioses: Haldane's 0.5 (1 - exp(-2 d)) at each sex's d, 0.5 between chromosomes.
TEST(MapRuns, FathersAndMothersRecombineOnTheirOwnMaps) {
    kr_test::temp_dir dir;
    {
        std::ofstream map(dir.file("s.map"));
        map << "1 a 0 - 0 0\n1 b 55 - 100 10\n2 c 0 - 0 0\n";
    }
    const std::string ped = dir.file("s.ped");
    run_commands("set seeds 7 8 9\nset nall perfect\nset nqtl 0\nread map " + dir.file("s.map") + "\nsimulate " + ped +
                 " 4000 3 0\n");
    // Perfect markers: a child's allele names the parent's copy it came from at each marker.
    int64_t meioses[2] = {}, recombinant[2][2] = {};   // [father 0 / mother 1][within 0 / between 1]
    std::ifstream in(ped);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        int f, id, father, mother, twin;
        char sex;
        double trait;
        int a[3][2];
        w >> f >> id >> father >> mother >> sex >> twin >> trait;
        for (auto& pair : a) w >> pair[0] >> pair[1];
        if (father == 0) continue;
        for (int s = 0; s < 2; ++s) {
            ++meioses[s];
            recombinant[s][0] += a[0][s] != a[1][s];
            recombinant[s][1] += (a[0][s] % 2) != (a[2][s] % 2);   // copy 1 or 2 of the parent
        }
    }
    ASSERT_EQ(meioses[0], 12000);
    const double expected[2] = {0.5 * (1 - std::exp(-0.2)), 0.5 * (1 - std::exp(-2.0))};   // 0.0906, 0.4323
    for (int s = 0; s < 2; ++s) {
        const double n = double(meioses[s]);
        for (int between = 0; between < 2; ++between) {
            const double p = between ? 0.5 : expected[s];
            EXPECT_NEAR(double(recombinant[s][between]) / n, p, 4 * std::sqrt(p * (1 - p) / n))
                << (s ? "mothers" : "fathers") << (between ? " between chromosomes" : " within");
        }
    }
}

}  // namespace
