// A family's written alleles by markers against the pedigree file's genotype pairs of the same family.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/genetic_map.h"
#include "model/settings.h"
#include "simulate/family_alleles.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "simulate/pedigree_file.h"
#include "simulate/transmission.h"
#include "text/streams.h"
#include "test_support.h"

namespace {

// Every range of markers of a family, read back against the pairs of its lines (plevel 0: the
// loci but the trait locus): a hemizygous male's pair is his copy twice in the file, once here.
TEST(family_alleles, EveryRangeMatchesThePedigreeLines) {
    const struct {
        const char* what;
        int xlinked, mzfam, halfsibs, nall;
    } cases[] = {
        {"autosomal, 4 alleles", 0, 0, 0, 4},
        {"MZ families: the co-twin untyped", 0, 1000, 0, 4},
        {"X-linked, half-sibs, 10 alleles", 1, 0, 1000, 10},
        {"perfect markers", 0, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kr::model_settings m;
        kr::family_block f;
        kr::family_counters n;
        kr_test::rng = {1, 2, 3};
        m.xlinked = c.xlinked;
        m.mzfam = c.mzfam;
        m.halfsibs = c.halfsibs;
        m.nsibs = 4;
        kr::mkfreq(c.nall, m.alleles);
        m.alleles.nall = c.nall;
        kr::transmit_plan plan;
        kr::fill_plan(plan, m);
        const int markers = kr::marker_count(plan);
        ASSERT_EQ(markers, 4);   // five loci, the trait locus third
        int hemizygous = 0, untyped = 0;
        for (int fam = 1; fam <= 30; ++fam) {
            kr::make_layout(f, m, n, kr_test::rng);
            kr::transmit(f, plan, kr_test::rng);
            f.famno = fam;
            std::istringstream lines(kr_test::console_of([&] { kr::write_family(kr::stream_console, f, m); }));
            std::vector<int> file;   // the pairs, person by person
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string skip;
                for (int k = 0; k < 7; ++k) fields >> skip;
                for (int a; fields >> a;) file.push_back(a);
            }
            ASSERT_EQ(file.size(), size_t(f.persons * markers * 2));
            for (int first = 0; first < markers; ++first)
                for (int count = 1; first + count <= markers; ++count) {
                    std::vector<uint16_t> out(size_t(f.persons * count * 2), 99);
                    kr::family_alleles(f, plan, first, count, out.data());
                    for (int p = 0; p < f.persons; ++p)
                        for (int k = 0; k < count; ++k) {
                            const int* pair = &file[size_t((p * markers + first + k) * 2)];
                            const uint16_t* got = &out[size_t((p * count + k) * 2)];
                            const bool hemi = c.xlinked && f.sex[p + 1] == 1;
                            EXPECT_EQ(got[0], pair[0]);
                            EXPECT_EQ(got[1], hemi ? 0 : pair[1]) << "person " << p << " marker " << first + k;
                            hemizygous += hemi && pair[0] != 0;
                            untyped += pair[0] == 0;
                        }
                }
        }
        EXPECT_EQ(hemizygous > 0, c.xlinked == 1);
        EXPECT_EQ(untyped > 0, c.mzfam > 0);
    }
}

}  // namespace
