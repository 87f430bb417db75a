// Pedigree records written straight into the buffer against the same records by the layout walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/pedigree_file.h"
#include "text/streams.h"
#include "test_support.h"

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path;
        kr::start_output_choices(m);
        kr::reset_settings(m);
        f = kr::family_block{};
        f.famno = 1;
        f.persons = 2;
        f.founders = 2;
        for (int p = 1; p <= 2; ++p) {
            f.id[p] = p;
            f.sex[p] = p;
            f.twin[p] = 1;
            f.trait[p] = 0.25 * p;
            for (int i = 1; i <= kr::block_loci; ++i) f.hap[p][i][1] = f.hap[p][i][2] = (i + p) % 11;
            for (int j = 1; j <= kr::block_polygenes; ++j) f.poly[p][j][1] = f.poly[p][j][2] = 1 + j % 2;
        }
    }
    std::string written(bool fast) {
        const std::string name = dir + (fast ? "/fast" : "/walk");
        kr::open_stream(7, name);
        if (fast) kr::write_family(7, f, m);
        else kr::write_family_by_layouts(7, f, m);
        kr::close_stream(7);
        return kr_test::file_text(name);
    }
    // Both ways give the same bytes; returns them.
    std::string same_both_ways() {
        const std::string walk = written(false);
        EXPECT_EQ(written(true), walk);
        return walk;
    }
    kr_test::temp_dir tmp;
    std::string dir;
    kr::model_settings m;
    kr::family_block f;
};

constexpr int32_t imin = std::numeric_limits<int32_t>::min();
constexpr int32_t imax = std::numeric_limits<int32_t>::max();

TEST_F(Records, IntegerColumnsAtTheEdgesOfTheirFields) {
    for (int32_t v : {0, 1, 9, 10, 99, 100, 99999, 999999, 1000000, -1, -99999, -100000, imin, imax}) {
        SCOPED_TRACE(v);
        f.famno = v;
        same_both_ways();
        f.famno = 1;
        f.id[2] = f.father[2] = f.mother[2] = v;
        same_both_ways();
        f.id[2] = 2;
        f.father[2] = f.mother[2] = 0;
    }
    // Each in range while their bits together are not, and one out of range among them.
    const int32_t mixes[][4] = {{999999, 64, 1, 2}, {524288, 524287, 0, 0}, {1, 2, 999999, 524288},
                                {999999, 999999, 999999, 1000000}, {1000000, 1, 0, 0}};
    for (const auto& x : mixes) {
        SCOPED_TRACE(::testing::Message() << x[0] << " " << x[1] << " " << x[2] << " " << x[3]);
        f.famno = x[0];
        f.id[2] = x[1];
        f.father[2] = x[2];
        f.mother[2] = x[3];
        same_both_ways();
    }
    f.famno = 1;
    f.id[2] = 2;
    f.father[2] = f.mother[2] = 0;
    for (int32_t v : {-10, -1, 0, 1, 2, 9, 10, imax}) {
        SCOPED_TRACE(v);
        f.twin[2] = v;
        f.sex[2] = v;
        const std::string text = same_both_ways();
        if (v == 10) {   // twin beyond i1
            EXPECT_NE(text.find(" * "), std::string::npos);
        }
    }
}

TEST_F(Records, TraitColumnAroundRoundingTiesRangeEndsAndSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 4.9999999e-7, -4.9999999e-7, 5e-7, -5e-7, 1.0 / 128, 3.0 / 128, -1.0 / 128,
                             5.0 / 128, 0.1, -0.725941, 123.456789, 8191.9999994, 8191.9999995, -8191.9999996,
                             std::nextafter(8192.0, 0.0), 8192.0, -8192.0, 9999.9999995, -9999.9999994,
                             99999.9999994, 99999.9999996, 1e6, -1e6, 1e300, 5e-324, 1e-20,
                             std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                             // beside the ties, and about the end of the scaled path
                             std::nextafter(1.0 / 128, 0.0), std::nextafter(1.0 / 128, 1.0),
                             std::nextafter(-3.0 / 128, 0.0), std::nextafter(-3.0 / 128, -1.0), 0x1p-500,
                             std::nextafter(0x1p-500, 0.0), -0x1p-499, 1e-200, 4095.5 / 1e6, 8191.4999995,
                             // about the ends of the integer parts' table: 999 and 1000, either sign
                             999.9999994, 999.9999995, -999.9999994, -999.9999996, 999.0, 1000.0, -1000.25,
                             0.9999995, -0.9999994, 9.9999996, -99.5, 100.0};
    for (const double v : values) {
        SCOPED_TRACE(kr_test::g17(v));
        f.trait[2] = v;
        const std::string text = same_both_ways();
        if (std::fabs(v) < 8192) {   // a second judge: the C library's conversion
            char want[32];
            std::snprintf(want, sizeof want, " %12.6f", v);
            std::string w = want;
            if (w.find_first_not_of(" -0.") == std::string::npos) w = "     0.000000";   // zeros have no sign
            const size_t at = text.find('\n') + 1 + 6 + 21 + 4;
            EXPECT_EQ(text.substr(at, 13), w);
        }
    }
}

TEST_F(Records, TwoClassLettersAndGenotypesOutsideTwoColumns) {
    m.nclass = 2;
    for (const double t : {1.0, 2.0, 0.0, 3.0, -5.0, 1.5}) {
        f.trait[2] = t;
        same_both_ways();
    }
    m.nclass = 3;
    for (int32_t v : {0, 9, 10, 99, 100, -1, -9, -10, 12345, imin, imax}) {
        SCOPED_TRACE(v);
        f.hap[2][3][2] = v;
        f.poly[1][2][1] = v;
        for (int plevel : {0, 1, 2}) {
            m.plevel = plevel;
            same_both_ways();
        }
    }
}

TEST_F(Records, MapAndPolygeneCountsFromNoneToTheBlocksRoom) {
    for (int nloci : {0, 1, 5, kr::block_loci, kr::block_loci + 3})
        for (int nqtl : {0, 1, kr::block_polygenes, kr::block_polygenes + 2})
            for (int plevel : {0, 2}) {
                SCOPED_TRACE(::testing::Message() << nloci << " loci, " << nqtl << " polygenes, plevel " << plevel);
                m.map.nloci = nloci;
                m.map.qtl_locus = nloci > 0 ? 1 : 0;
                m.nqtl = nqtl;
                m.plevel = plevel;
                same_both_ways();
            }
}

// Tables of 1 to 3 alleles, whose lines are made two genotypes at a time: odd and even
// counts of pairs on either side of the trait locus, and one allele from 4 on (or outside
// two columns) at the first, a middle and the last locus and the last polygene.
TEST_F(Records, AllelesBelowFourTwoGenotypesAtATime) {
    for (int p = 1; p <= 2; ++p) {
        for (int i = 1; i <= kr::block_loci; ++i) {
            f.hap[p][i][1] = (i * 7 + p) % 4;
            f.hap[p][i][2] = (i * 5 + 3 * p) % 4;
        }
        for (int j = 1; j <= kr::block_polygenes; ++j) f.poly[p][j][1] = 1 + (j + p) % 2;
    }
    for (int nall : {1, 2, 3})
        for (int nloci : {1, 2, 5, 6, kr::block_loci})
            for (int qtl : {0, 1, 2, 3})
                for (int nqtl : {0, 1, 3})
                    for (int plevel : {0, 1, 2}) {
                        SCOPED_TRACE(::testing::Message() << nall << " alleles, " << nloci << " loci, qtl " << qtl
                                                          << ", " << nqtl << " polygenes, plevel " << plevel);
                        m.alleles.nall = nall;
                        m.map.nloci = nloci;
                        m.map.qtl_locus = qtl;
                        m.nqtl = nqtl;
                        m.plevel = plevel;
                        same_both_ways();
                    }
    m.alleles.nall = 2;
    m.map.nloci = 7;
    m.map.qtl_locus = 3;
    m.nqtl = 3;
    m.plevel = 2;
    int32_t* const places[] = {&f.hap[2][1][1], &f.hap[2][4][2], &f.hap[2][7][1], &f.poly[2][3][2], &f.hap[1][6][2]};
    for (int32_t v : {4, 15, 16, 99, 100, -1, imax})
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(::testing::Message() << v << " at place " << k);
            int32_t* const at = places[k];
            const int32_t keep = *at;
            *at = v;
            same_both_ways();
            *at = keep;
        }
}

// Random families of mixed values, most in the common ranges, some beyond, all in one file
// of some megabytes, so that records meet the end of the buffer at every offset; the alleles
// of most alphabet, or mostly 0..7 (lines written two genotypes a table entry, and taken
// again one by one where a wider one comes) with the family numbers counted up from before
// each width's last number (and from below 0), up past the width of the field, and the block's
// rows made again elsewhere and of other widths while one plan writes them.
TEST_F(Records, RandomFamiliesGiveTheSameBytes) {
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "alleles mostly 0..7, family numbers in a row" : "alleles of any size");
    auto write_all = [&](bool fast) {
        std::mt19937_64 gen(7);
        auto pick = [&](int32_t common) {
            const uint64_t r = gen();
            if (r % 16 != 0) return int32_t(r >> 32) % (common + 1);
            return int32_t(uint32_t(r >> 32));
        };
        const std::string name = dir + (fast ? "/fast" : "/walk");
        kr::open_stream(7, name);
        kr::record_plan plan;
        for (int round = 0; round < 600; ++round) {
            if (narrow && round % 20 == 10) {   // the rows moved and of other widths under the same plan
                const int32_t famno = f.famno;
                f = kr::family_block(kr::max_persons, kr::block_loci + round / 20 % 4, kr::block_polygenes + round / 20 % 3);
                f.famno = famno;
            }
            f.persons = 1 + int(gen() % kr::max_persons);
            constexpr int32_t from[6] = {90, 990, 9990, 99990, 999990, -10};
            f.famno = !narrow ? pick(999999) : round % 100 == 0 ? from[round / 100] : f.famno + 1;
            if (!narrow || round % 20 == 0) {   // in a row, one model and its plan for 20 families
                m.nclass = gen() % 3 == 0 ? 2 : -9999;
                m.plevel = int(gen() % 3);
                m.nqtl = int(gen() % 11);
                m.map.nloci = int(gen() % 61);
                m.map.qtl_locus = m.map.nloci > 0 ? 1 + int(gen() % uint64_t(m.map.nloci)) : 0;
                plan = kr::record_plan_of(m);
            }
            for (int p = 1; p <= f.persons; ++p) {
                f.id[p] = pick(20);
                f.father[p] = pick(3);
                f.mother[p] = pick(3);
                f.sex[p] = pick(2);
                f.twin[p] = pick(2);
                const double scale = std::ldexp(1.0, int(gen() % 40) - 24);
                f.trait[p] = m.nclass == 2 ? double(pick(2)) : (double(int64_t(gen())) / 9.2e18) * scale;
                for (int i = 1; i <= kr::block_loci; ++i)
                    for (int s = 1; s <= 2; ++s)
                        f.hap[p][i][s] = narrow ? (gen() % 512 == 0 ? pick(10) : int(gen() % 8))
                                                : gen() % 64 == 0 ? pick(10) : pick(10) & 15;
                for (int j = 1; j <= kr::block_polygenes; ++j)
                    for (int s = 1; s <= 2; ++s) f.poly[p][j][s] = gen() % 64 == 0 ? pick(2) : 1 + int(gen() % 2);
            }
            if (fast && narrow) kr::write_family(7, f, m, plan);
            else if (fast) kr::write_family(7, f, m);
            else kr::write_family_by_layouts(7, f, m);
        }
        kr::close_stream(7);
        return kr_test::file_text(name);
    };
    const std::string walk = write_all(false);
    EXPECT_GT(walk.size(), size_t(1) << 20);
    EXPECT_TRUE(write_all(true) == walk);
  }
}

// The failure report of a file that cannot take the bytes: the buffer is handed to the
// system at the same byte, inside the same statement, whichever way the records are made.
TEST_F(Records, AFullDeviceFailsInsideTheSameStatement) {
    auto report = [&](bool fast) {
        const std::string err = dir + "/stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(err.c_str(), "w", stderr)) _exit(3);
            kr::open_stream(7, "/dev/full");
            for (int k = 0; k < 100000; ++k) {
                if (fast) kr::write_family(7, f, m);
                else kr::write_family_by_layouts(7, f, m);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        const std::string text = kr_test::file_text(err);
        std::remove(err.c_str());
        return text;
    };
    for (int nclass : {2, -9999})
        for (int nloci : {0, 1, 2, 3, 4, 5, 7, 11}) {
            SCOPED_TRACE(::testing::Message() << nloci << " loci, nclass " << nclass);
            m.nclass = nclass;
            m.map.nloci = nloci;
            m.map.qtl_locus = 0;
            m.plevel = 1;
            const std::string walk = report(false);
            EXPECT_NE(walk.find("last format"), std::string::npos) << walk;
            EXPECT_EQ(report(true), walk);
        }
}

}  // namespace
