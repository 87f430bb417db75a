// The .bed rows of the genotype store's biallelic form against the general row writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "genotypes/plink_bed.h"
#include "numeric/random.h"
#include "simulate/genotype_output.h"
#include "test_support.h"

namespace {

// Rows of families of these sizes (odd sizes leave half a byte, so persons fall on every place of
// a .bed byte; even sizes only take the path of two bytes an output byte), with alleles drawn from `pool` (0 untyped; a 0 second copy is one copy): both
// alleles, one of them only, none at all. Each row is packed as the store holds it and written by
// bed_row_packed, and unpacked, one copy doubled, and written by bed_row with row_alleles' codes;
// and as the store of .bed codes holds it (four persons a byte, allele 2 taken as the .bim's),
// written by bed_row_codes.
TEST(bed_row_packed, TheGeneralRowWriterGivesTheSameBytesAndCodes) {
    const struct {
        std::vector<int32_t> sizes;
        std::vector<uint16_t> pool;
    } cases[] = {
        {{4, 4, 4, 4, 4}, {0, 1, 2, 2, 1}},
        {{4, 8, 4, 12, 4, 4, 4, 4, 4, 4}, {1, 2, 2}},   // whole bytes, more than eight of them
        {{8, 4}, {1}},
        {{2, 4, 6}, {0, 1, 2}},          // even: two bytes an output byte, the last one alone
        {{3, 5, 1, 4, 2, 7}, {0, 1, 2}},
        {{5, 5, 5}, {2, 2, 2, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1}},
        {{6, 3}, {0}},
    };
    kr_test::rng = {1, 2, 3};
    for (const auto& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::vector<unsigned char>> bytes;
            std::vector<unsigned char> code_row;
            std::vector<uint16_t> pairs;
            for (const int n : c.sizes) {
                std::vector<unsigned char> b(size_t(n + 1) / 2, 0), d(size_t(n + 3) / 4, 0);
                for (int p = 0; p < n; ++p) {
                    uint16_t x = c.pool[size_t(kr_test::rng.random() * double(c.pool.size()))];
                    uint16_t y = c.pool[size_t(kr_test::rng.random() * double(c.pool.size()))];
                    if (x == 0) y = 0;   // untyped: both copies
                    b[size_t(p / 2)] = static_cast<unsigned char>(b[size_t(p / 2)] | (x | y << 2) << (4 * (p % 2)));
                    pairs.push_back(x);
                    pairs.push_back(y == 0 ? x : y);   // one copy: homozygous
                    const unsigned code = x == 0 ? 1u : (y == 0 || x == y) ? (x == 2 ? 3u : 0u) : 2u;
                    d[size_t(p / 4)] = static_cast<unsigned char>(d[size_t(p / 4)] | code << (2 * (p % 4)));
                }
                bytes.push_back(b);
                code_row.insert(code_row.end(), d.begin(), d.end());
            }
            std::vector<unsigned char> row;
            bool even = true, whole = true;
            for (size_t f = 0; f < bytes.size(); ++f) {
                row.insert(row.end(), bytes[f].begin(), bytes[f].end());
                even = even && c.sizes[f] % 2 == 0;
                whole = whole && c.sizes[f] % 4 == 0;
            }
            const int persons = int(pairs.size() / 2);
            std::vector<unsigned char> fast(kr::bed_row_bytes(persons), 0xee), general(kr::bed_row_bytes(persons));
            const kr::bed_alleles a =
                kr::bed_row_packed(row.data(), row.size(), c.sizes.data(), c.sizes.size(), even, fast.data());
            const kr::bed_alleles want = kr::row_alleles(pairs.data(), persons);
            kr::bed_row(pairs.data(), persons, want, general.data());
            EXPECT_EQ(a.a1, want.a1);
            EXPECT_EQ(a.a2, want.a2);
            EXPECT_EQ(fast, general) << "trial " << trial;
            std::vector<unsigned char> from_codes(kr::bed_row_bytes(persons), 0xee);
            const kr::bed_alleles b = kr::bed_row_codes(code_row.data(), c.sizes.data(), c.sizes.size(), whole, from_codes.data());
            EXPECT_EQ(b.a1, want.a1);
            EXPECT_EQ(b.a2, want.a2);
            EXPECT_EQ(from_codes, general) << "trial " << trial;
        }
    }
}

}  // namespace
