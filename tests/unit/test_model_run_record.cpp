// The run record's field table: every field read back to the same bits, and the values a reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/file_sha256.h"
#include "model/run_record_fields.h"
#include "model/settings.h"
#include "text/missing.h"
#include "test_support.h"

namespace {

// Reads every field of the text that the writer gives for (m, r) into a record of zeros.
void round_trip(const kr::model_settings& m, const kr::run_facts& r, kr::model_settings& back, kr::run_facts& rb) {
    // Starting from all zeros keeps a constructor default from passing for a value that was read.
    // The cast to void* tells the compiler that overwriting a class with its own initial values is
    // intended.
    std::memset(static_cast<void*>(&back), 0, sizeof back);
    // The rows are read in table order into one record, so a count such as nall has to stand
    // before the list it sizes: with ten alleles, allele_cum is accepted only once back holds nall
    // = 10.
    for (const kr::run_field_row& row : kr::run_fields) {
        const std::string values = kr::field_values(row.field, m, r);
        std::string why;
        // ASSERT_TRUE needs a function returning void, hence the reference parameters. A failure
        // leaves only this helper; the caller still runs its comparisons.
        ASSERT_TRUE(kr::read_field_values(row.field, values, back, rb, why)) << row.key << " " << values << ": " << why;
        // Writing the value again from the record read back shows a field that was parsed but
        // stored in the wrong place.
        EXPECT_EQ(kr::field_values(row.field, back, rb), values) << row.key;
    }
}

// Comparing bytes tells -0.0 from 0.0, which == calls equal, and lets a NaN match itself.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ModelRunRecord, EveryFieldReadsBackToTheSameBits) {
    struct settings_case {
        const char* what;
        // The lambdas capture nothing, so each converts to this plain function pointer.
        void (*change)(kr::model_settings&);
    };
    const settings_case cases[] = {
        {"defaults", [](kr::model_settings&) {}},
        {"three classes, awkward reals, X-linked, perfect markers", [](kr::model_settings& m) {
             m.nclass = 3;
             // These sums and thirds have no short decimal form: 0.1 + 0.2 is 0.30000000000000004,
             // so a writer that gave fewer than 17 digits would lose the last bits.
             m.prop[1] = 0.1 + 0.2, m.prop[2] = 1.0 / 3, m.prop[3] = 1 - 0.3 - 1.0 / 3;
             m.threshold[1] = -0.52440051270804067, m.threshold[2] = 0.43072729929545756;
             // The edges of the double range: a zero whose sign must survive, the smallest
             // subnormal and the largest finite value.
             m.mean = -0.0, m.va = 5e-324, m.vq = 1.7976931348623157e308, m.qtl_freq[0] = 0.0015;
             m.mu11 = kr::missing_real, m.male_mu2 = -1.0 / 7;
             m.xlinked = 1;
             m.alleles.nall = 0;
             m.alleles.het = 1;
             m.high_thresh = 1.2815515632770347, m.nhigh = 2;
         }},
        {"sex in the model, awkward reals", [](kr::model_settings& m) {
             m.males = 1;
             m.male_mean = -1.0 / 3, m.male_va = 0.1 + 0.2, m.male_vc = 5e-324, m.male_ve = 2.0 / 3;
             m.rg = -0.7071067811865476, m.rc = 1.0 / 7;
         }},
        {"59 markers, ten alleles", [](kr::model_settings& m) {
             m.map.nmark = kr::max_markers;
             m.map.nloci = kr::max_loci;
             // The trait locus takes the last place, after the 59 markers, so the highest index of
             // the map arrays is used.
             m.map.qtl_locus = kr::max_loci;
             for (int i = 1; i <= kr::max_loci; ++i) {
                 m.map.locus_pos[i] = 0.7 * i;
                 // Haldane's function for a step of 0.007 Morgans: 0.5 * (1 - exp(-0.014)) is
                 // about 0.00695. The first locus has no interval before it, so its theta is 0.
                 m.map.theta[i] = i == 1 ? 0 : 0.5 * (1 - std::exp(-2 * 0.007));
             }
             m.alleles.nall = kr::max_alleles;
             // Ten equal alleles, cumulative from 0.1 to 1.0; entry 0 is not used.
             for (int a = 1; a <= kr::max_alleles; ++a) m.alleles.allele_cum[a] = a / 10.0;
         }},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.what);
        kr::model_settings m;
        c.change(m);
        kr::run_facts r;
        r.version = "9.8.7";
        r.seeds = {30268, 0, 17};
        // The blank in the name checks that the pedigree field is taken whole and not split into
        // words.
        r.pedigree = "a b.ped";
        // 4000000000 is above 2147483647, so a reader that went through a signed 32-bit integer
        // would fail here.
        r.families_drawn = 4000000000LL, r.families_written = 999999;
        r.mz_drawn = 12, r.mz_written = 11, r.halfsib_drawn = 3, r.halfsib_written = 2;
        r.end = kr::run_end_gave_up;
        // The second count is 2^64 - 1, which only an unsigned 64-bit reading can hold.
        r.draws = 4496071500ULL, r.draws_since_seeds = 18446744073709551615ULL;
        r.sha256 = std::string(64, 'a');
        kr::model_settings back;
        kr::run_facts rb;
        round_trip(m, r, back, rb);
        EXPECT_TRUE(same_bits(back.mean, m.mean) && same_bits(back.va, m.va) && same_bits(back.vq, m.vq) &&
                    same_bits(back.qtl_freq[0], m.qtl_freq[0]) && same_bits(back.male_mu2, m.male_mu2));
        EXPECT_TRUE(same_bits(back.male_mean, m.male_mean) && same_bits(back.male_va, m.male_va) &&
                    same_bits(back.male_vc, m.male_vc) && same_bits(back.male_ve, m.male_ve) &&
                    same_bits(back.rg, m.rg) && same_bits(back.rc, m.rc));
        // Proportions are expected back only in the three-class case; in the others the zeros set
        // by round_trip must still stand.
        for (int k = 1; k <= 10; ++k) EXPECT_TRUE(same_bits(back.prop[k], m.nclass == 3 && k <= 3 ? m.prop[k] : 0));
        for (int i = 1; i <= m.map.nloci; ++i)
            EXPECT_TRUE(same_bits(back.map.locus_pos[i], m.map.locus_pos[i]) && same_bits(back.map.theta[i], m.map.theta[i]));
        EXPECT_EQ(rb.draws, r.draws);
        EXPECT_EQ(rb.draws_since_seeds, r.draws_since_seeds);
        EXPECT_EQ(rb.families_drawn, r.families_drawn);
        EXPECT_EQ(rb.pedigree, r.pedigree);
    }
}

// Values that are not the field's, or that the settings have no room for, are refused with a reason.
TEST(ModelRunRecord, ValuesOutsideTheFieldAreRefused) {
    struct bad_case {
        kr::run_field field;
        const char* values;
        const char* why;
    };
    // Each list is judged against the counts in the settings passed in, here the defaults: four
    // alleles, five loci. A "-1" is out of range for nall, but for draws, an unsigned count, it is
    // not a whole number at all.
    const bad_case cases[] = {
        {kr::run_field::seeds, "1 2", "not three seeds: 1 2"},
        {kr::run_field::mean, "0.5x", "not a number: 0.5x"},
        {kr::run_field::mean, "", "expected 1 values, found 0"},
        {kr::run_field::nclass, "11", "not 2 to 10 classes nor the missing code: 11"},
        {kr::run_field::nloci, "61", "out of range 0 to 60: 61"},
        {kr::run_field::nall, "-1", "out of range 0 to 10: -1"},
        {kr::run_field::allele_cum, "0.25 0.5 1", "expected 4 values, found 3"},   // nall is 4
        {kr::run_field::locus_pos, "0 10 15 20 30 40", "expected 5 values, found 6"},
        {kr::run_field::nfam, "1.5", "not a whole number: 1.5"},
        {kr::run_field::draws, "-1", "not a whole number: -1"},
        {kr::run_field::males, "0.5 0.3 0.2", "expected 4 values, found 3"},
        {kr::run_field::end, "done", "not an end of a run: done"},
        {kr::run_field::sha256, "ABC", "not 64 hexadecimal digits nor \"none\": ABC"},
    };
    for (const bad_case& c : cases) {
        // Fresh settings for each case keep the expected counts at their defaults, whatever an
        // earlier refusal did.
        kr::model_settings m;
        kr::run_facts r;
        std::string why;
        EXPECT_FALSE(kr::read_field_values(c.field, c.values, m, r, why)) << c.values;
        EXPECT_EQ(why, c.why);
    }
}

// Trailing blanks go first, then one lower-case ".ped" ending is replaced by ".run": "r.ped.ped"
// gives "r.ped.run". A name that is nothing but ".ped", or has another ending, gets ".run" added,
// and an empty name falls back to "kinroll.run".
TEST(ModelRunRecord, NameBesideThePedigreeFile) {
    const char* cases[][2] = {
        {"r.ped", "r.run"},  {"dir/r.ped  ", "dir/r.run"}, {"plain", "plain.run"}, {".ped", ".ped.run"},
        {"r.ped.ped", "r.ped.run"}, {"", "kinroll.run"},   {"r.PED", "r.PED.run"},
    };
    for (const auto& c : cases) EXPECT_EQ(kr::run_record_name(c[0]), c[1]) << c[0];
}

// The digest against what sha256sum gives for the same bytes (FIPS 180-2's "abc" and the empty file).
TEST(ModelRunRecord, FileDigest) {
    if (!kr::sha256_available()) GTEST_SKIP() << "built without libcrypto";
    const kr_test::temp_dir tmp;
    const std::string dir = tmp.path;
    const struct {
        const char* bytes;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/f";
        // Mode "wb" cuts the file to nothing, so the second case, which writes no bytes, really
        // hashes an empty file under the same name.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.bytes, f);
        // Closing flushes the buffered bytes; the digest reads the file by name and would
        // otherwise miss them.
        std::fclose(f);
        EXPECT_EQ(kr::sha256_of_file(path), c.digest);
    }
    // On Linux a directory can be opened for reading and fails only at the read, so this must give
    // no digest, not the digest of zero bytes.
    EXPECT_EQ(kr::sha256_of_file(dir), "");                 // a directory
    EXPECT_EQ(kr::sha256_of_file(dir + "/missing"), "");
}

}  // namespace
