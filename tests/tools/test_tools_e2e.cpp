// End-to-end runs of kinroll and its companion tools, and of PLINK 1.9 on the exported files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools_e2e_support.h"

namespace {

using namespace tools_e2e;

// One row of kinroll-check's table: the name in the first 40 columns, then observed,
// expected, s.e., z, status and the note.
struct table_row {
    std::string name, observed, expected, status, note;
};

std::vector<table_row> table_rows(const std::string& out) {
    std::vector<table_row> rows;
    bool in_table = false;
    for (const std::string& l : lines_of(out)) {
        if (l.rfind("-----", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (l.empty()) break;
        table_row r;
        r.name = l.substr(0, 40);
        while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
        const std::vector<std::string> f = fields_of(l.substr(40));
        if (f.size() < 5) continue;
        r.observed = f[0];
        r.expected = f[1];
        r.status = f[4];
        for (size_t i = 5; i < f.size(); ++i) r.note += (i > 5 ? " " : "") + f[i];
        rows.push_back(r);
    }
    return rows;
}

const table_row* row_named(const std::vector<table_row>& rows, const std::string& name) {
    for (const table_row& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// Changes the paternal allele of one child's first genotype column (the first marker) to a
// value that neither parent carries, so that no reading of the slots explains it. `changed`
// names the family and person.
std::string corrupt_one_child_allele(const std::string& ped_text, int nall, std::string& changed) {
    std::vector<std::string> lines = lines_of(ped_text);
    std::vector<std::vector<std::string>> f;
    for (const std::string& l : lines) f.push_back(fields_of(l));
    const size_t c = 7;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (f[i][2] == "0" || f[i][c] == "0") continue;  // a founder, or the untyped co-twin
        std::vector<std::string> father, mother;
        for (size_t j = 0; j < lines.size(); ++j) {
            if (f[j][0] != f[i][0]) continue;
            if (f[j][1] == f[i][2]) father = f[j];
            if (f[j][1] == f[i][3]) mother = f[j];
        }
        auto carries = [&](const std::vector<std::string>& p, const std::string& x) {
            return p[c] == x || p[c + 1] == x;
        };
        for (int v = 1; v <= nall; ++v) {
            const std::string a = std::to_string(v), b = f[i][c + 1];
            if ((carries(father, a) && carries(mother, b)) || (carries(father, b) && carries(mother, a))) continue;
            // The field is two columns wide and right-justified: rewrite it in place.
            std::string& l = lines[i];
            size_t pos = 0;
            for (size_t k = 0; k < c; ++k) pos = l.find(' ', l.find_first_not_of(' ', pos));
            pos = l.find_first_not_of(' ', pos);
            const size_t len = l.find(' ', pos) - pos;
            if (len != a.size()) continue;
            l.replace(pos, len, a);
            changed = "family " + f[i][0] + ", person " + f[i][1];
            std::string out;
            for (const std::string& x : lines) out += x + "\n";
            return out;
        }
    }
    changed.clear();
    return ped_text;
}

int count_value(const std::string& text, const std::string& word) {
    int n = 0;
    for (const std::string& l : lines_of(text)) {
        const std::vector<std::string> f = fields_of(l);
        if (f.size() > 1 && f[1] == word) ++n;
    }
    return n;
}

// The values of the "set NAME value" lines of a command file.
int setting(const std::string& commands, const std::string& name, int fallback) {
    int v = fallback;
    for (const std::string& l : lines_of(commands)) {
        const std::vector<std::string> f = fields_of(l);
        if (f.size() >= 3 && f[0] == "set" && f[1] == name) v = std::atoi(f[2].c_str());
    }
    return v;
}

std::string word_after(const std::string& commands, const std::string& first, const std::string& second) {
    for (const std::string& l : lines_of(commands)) {
        const std::vector<std::string> f = fields_of(l);
        if (f.size() >= 3 && f[0] == first && f[1] == second) return f[2];
    }
    return "";
}

const char* const biallelic_families =
    "set seeds 11 22 33\nset nall 2\nset nfam 300\nset nsibs 3\nset mzfam 60\nset halfsibs 60\n";

TEST_F(ToolsEndToEnd, PlinkFindsNoMendelErrorsInAnAutosomalRun) {
    REQUIRE_PLINK(plink);
    kinroll(std::string(biallelic_families) + "set print 2\nset va 0.2\nsimulate a.ped\nwrite loc a.in a.ped\n");
    result r = tool_export("a.in --plink pa");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote pa.ped, .map and .cov: 1560 persons in 300 families, 9 variants\n");
    EXPECT_EQ(lines_of(slurp(path("pa.map"))).size(), 9u);
    r = run(plink + " --file pa --mendel --out a");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(slurp(path("a.log")).find("--me/--mendel: 0 Mendel errors detected."), std::string::npos)
        << slurp(path("a.log"));
    EXPECT_EQ(lines_of(slurp(path("a.mendel"))).size(), 1u);  // the header only

    // One child allele changed: PLINK sees it too, so the files are really checked.
    std::string changed;
    spit(path("b.ped"), corrupt_one_child_allele(slurp(path("a.ped")), 2, changed));
    ASSERT_FALSE(changed.empty());
    r = tool_export("a.in --pedigree b.ped --plink pb");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(plink + " --file pb --mendel --out b");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(slurp(path("b.log")).find("--me/--mendel: 1 Mendel error detected."), std::string::npos)
        << changed << "\n" << slurp(path("b.log"));
}

TEST_F(ToolsEndToEnd, PlinkFindsNoMendelErrorsInAnXLinkedRun) {
    REQUIRE_PLINK(plink);
    kinroll(std::string(biallelic_families) + "set xlinked\nset print 1\nset vc 0.1\nsimulate x.ped\nwrite loc x.in x.ped\n");
    result r = tool_export("x.in --plink px");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> map = lines_of(slurp(path("px.map")));
    ASSERT_EQ(map.size(), 5u);
    for (const std::string& l : map) EXPECT_EQ(fields_of(l)[0], "23") << l;
    r = run(plink + " --file px --mendel --out x");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = slurp(path("x.log"));
    EXPECT_NE(log.find("--me/--mendel: 0 Mendel errors detected."), std::string::npos) << log;
    EXPECT_EQ(log.find("heterozygous haploid"), std::string::npos) << log;  // sons carry one copy
    EXPECT_EQ(lines_of(slurp(path("x.mendel"))).size(), 1u);

    // kinroll-check agrees, and leaves the correlations of an X-linked trait without expectation.
    r = tool_check("x.in");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<table_row> rows = table_rows(r.out);
    ASSERT_NE(row_named(rows, "Mendelian errors"), nullptr);
    EXPECT_EQ(row_named(rows, "Mendelian errors")->observed, "0");
    EXPECT_EQ(row_named(rows, "heterozygous males, X loci")->observed, "0");
    for (const table_row& t : rows) {
        EXPECT_NE(t.status, "CHECK") << t.name;
        if (t.name.rfind("correlation, ", 0) == 0) {
            EXPECT_EQ(t.expected, "-") << t.name;
        }
    }
}

TEST_F(ToolsEndToEnd, PlinkGenomeRunsOnABiallelicExportOf59Markers) {
    REQUIRE_PLINK(plink);
    std::string positions;
    for (int k = 0; k < 59; ++k) positions += " " + std::to_string(5 * k);
    kinroll("set seeds 5 6 7\nset nall 2\nset nfam 100\nset mzfam 20\nset map" + positions +
            "\nsimulate g.ped\nwrite loc g.in g.ped\n");
    result r = tool_export("g.in --plink pg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(slurp(path("pg.map"))).size(), 59u);
    r = run(plink + " --file pg --genome --out g");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Parents and their children share half their genome; PLINK's estimate should show it.
    const std::vector<std::string> genome = lines_of(slurp(path("g.genome")));
    ASSERT_GT(genome.size(), 1u);
    double sum = 0;
    int n = 0;
    for (size_t i = 1; i < genome.size(); ++i) {
        const std::vector<std::string> f = fields_of(genome[i]);
        if (f.size() > 9 && f[4] == "PO" && f[9] != "nan") {
            sum += std::atof(f[9].c_str());
            ++n;
        }
    }
    ASSERT_GT(n, 100);
    EXPECT_GT(sum / n, 0.4);
    EXPECT_LT(sum / n, 0.6);
}

TEST_F(ToolsEndToEnd, RefusesMarkersWithMoreThanTwoAllelesAndWritesNothing) {
    kinroll("set seeds 1 2 3\nset nfam 50\nsimulate m.ped\nwrite loc m.in m.ped\n");  // four alleles
    const result r = tool_export("m.in --twins m.tw --plink pm");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "kinroll-export: marker001 has 4 alleles in m.ped (and 3 more markers have more than two); "
                     "PLINK 1.9 takes at most two alleles per variant: simulate with `set nall 2`. Nothing written.\n");
    EXPECT_EQ(r.out, "");
    for (const char* f : {"pm.ped", "pm.map", "pm.cov", "m.tw"}) EXPECT_FALSE(exists(path(f))) << f;
    // The twin table alone does not need two alleles.
    EXPECT_EQ(tool_export("m.in --twins m.tw").status, 0);
}

TEST_F(ToolsEndToEnd, WillNotOverwriteItsInputFiles) {
    kinroll("set seeds 1 2 3\nset nall 2\nset nfam 20\nsimulate t.ped\nwrite loc t.in t.ped\n");
    const std::string before = slurp(path("t.ped"));
    result r = tool_export("t.in --plink t");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.err)[0], "kinroll-export: t.ped would overwrite the input file t.ped: choose another name");
    r = tool_export("t.in --twins t.in");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.err)[0], "kinroll-export: t.in would overwrite the input file t.in: choose another name");
    EXPECT_EQ(slurp(path("t.ped")), before);
    EXPECT_FALSE(exists(path("t.map")));
}

TEST_F(ToolsEndToEnd, ExampleTwinStudyChecksOutAndGivesItsTwinTable) {
    const std::string commands = slurp(std::string(KINROLL_EXAMPLES) + "/twins.cmd");
    ASSERT_FALSE(commands.empty()) << "examples/twins.cmd is missing";
    const std::string script = word_after(commands, "write", "loc");
    ASSERT_FALSE(script.empty()) << "examples/twins.cmd has no write loc line";
    const int nfam = setting(commands, "nfam", 1000), nsibs = setting(commands, "nsibs", 2),
              mzfam = setting(commands, "mzfam", 500), halfsibs = setting(commands, "halfsibs", 0);
    kinroll(commands);

    result r = tool_check(script + " --strict");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<table_row> rows = table_rows(r.out);
    auto observed = [&](const std::string& name) {
        const table_row* t = row_named(rows, name);
        return t ? t->observed : "(no row " + name + ")";
    };
    EXPECT_EQ(observed("families"), std::to_string(nfam));
    EXPECT_EQ(observed("persons"), std::to_string(nfam * (2 + nsibs) + halfsibs));
    EXPECT_EQ(observed("MZ families"), std::to_string(mzfam));
    EXPECT_EQ(observed("half-sib families"), std::to_string(halfsibs));
    EXPECT_EQ(observed("Mendelian errors"), "0");
    int compared = 0;
    for (const table_row& t : rows) {
        EXPECT_NE(t.status, "CHECK") << t.name;
        if (t.name.rfind("correlation, ", 0) == 0 && t.expected != "-") {
            EXPECT_EQ(t.status, "ok") << t.name;
            ++compared;
        }
    }
    EXPECT_GE(compared, 4) << r.out;  // MZ pairs, full sibs, parent-offspring, spouses
    EXPECT_NE(r.out.find("No row to CHECK"), std::string::npos) << r.out;

    r = tool_export(script + " --twins twins.tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string table = slurp(path("twins.tsv"));
    EXPECT_EQ(lines_of(table)[0], "fam\tzyg\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2");
    EXPECT_EQ(count_value(table, "MZ"), mzfam);
    EXPECT_EQ(count_value(table, "DZ"), nfam - mzfam - halfsibs);
    EXPECT_EQ(lines_of(table).size(), static_cast<size_t>(1 + nfam - halfsibs));
}

TEST_F(ToolsEndToEnd, OneChangedChildAlleleIsOneMendelianError) {
    const std::string commands = slurp(std::string(KINROLL_EXAMPLES) + "/twins.cmd");
    ASSERT_FALSE(commands.empty()) << "examples/twins.cmd is missing";
    const std::string script = word_after(commands, "write", "loc");
    kinroll(commands);
    std::string ped_name;
    for (const std::string& l : lines_of(slurp(path(script))))
        if (l.rfind("read pedigree ", 0) == 0) ped_name = fields_of(l)[2];
    ASSERT_FALSE(ped_name.empty());
    std::string changed;
    spit(path("corrupt.ped"), corrupt_one_child_allele(slurp(path(ped_name)), setting(commands, "nall", 4), changed));
    ASSERT_FALSE(changed.empty());

    result r = tool_check(script + " --pedigree corrupt.ped");
    EXPECT_EQ(r.status, 0) << r.err;  // a CHECK row alone does not fail without --strict
    const std::vector<table_row> rows = table_rows(r.out);
    const table_row* m = row_named(rows, "Mendelian errors");
    ASSERT_NE(m, nullptr) << r.out;
    EXPECT_EQ(m->observed, "1");
    EXPECT_EQ(m->status, "CHECK");
    EXPECT_NE(m->note.find("first: " + changed + ", marker001"), std::string::npos) << m->note;
    EXPECT_NE(r.out.find("1 row to CHECK"), std::string::npos) << r.out;
    EXPECT_EQ(tool_check(script + " --pedigree corrupt.ped --strict").status, 1);
}

TEST_F(ToolsEndToEnd, APedigreeFileThatDoesNotMatchItsScriptIsRefused) {
    // a.in declares the trait-locus genotypes (print level 1); b.ped has none.
    kinroll("set seeds 1 2 3\nset nall 2\nset nfam 20\nset print 1\nsimulate a.ped\nwrite loc a.in a.ped\n"
            "set print 0\nsimulate b.ped\n");
    std::string script = slurp(path("a.in"));
    script.replace(script.find("read pedigree a.ped"), 19, "read pedigree b.ped");
    spit(path("ab.in"), script);
    const std::string message =
        "b.ped:1:64: 15 fields, but ab.in declares 17 (7, then 2 for each of its 5 loci): "
        "the pedigree file does not match its script\n";
    result r = tool_check("ab.in");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kinroll-check: " + message);
    r = tool_export("ab.in --plink z --twins z.tw");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "kinroll-export: " + message);
    for (const char* f : {"z.ped", "z.map", "z.cov", "z.tw"}) EXPECT_FALSE(exists(path(f))) << f;
    // The same files match with their own scripts.
    EXPECT_EQ(tool_check("a.in").status, 0);
}

TEST_F(ToolsEndToEnd, SelectedFamiliesHaveNoExpectationForTheTrait) {
    const std::string commands = slurp(std::string(KINROLL_EXAMPLES) + "/ascertained.cmd");
    if (commands.empty()) GTEST_SKIP() << "examples/ascertained.cmd is missing";
    kinroll(commands);
    const std::string script = word_after(commands, "write", "loc");
    const result r = tool_check(script + " --selected --strict");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<table_row> rows = table_rows(r.out);
    const table_row* affected = row_named(rows, "affected, founders");
    ASSERT_NE(affected, nullptr) << r.out;
    EXPECT_EQ(affected->expected, "-");
    EXPECT_NE(affected->note.find("selected through probands"), std::string::npos);
    ASSERT_NE(row_named(rows, "concordance, full sibs"), nullptr);
    EXPECT_EQ(row_named(rows, "Mendelian errors")->status, "ok");
}

TEST_F(ToolsEndToEnd, UsageErrorsHelpAndUnreadableFiles) {
    struct usage_case {
        bool check;  // kinroll-check, else kinroll-export
        const char* args;
        int status;
        const char* err_start;
    };
    const usage_case cases[] = {
        {false, "", 2, "kinroll-export: no script named\nusage: kinroll-export SCRIPT"},
        {false, "x.in", 2, "kinroll-export: nothing to write: give --plink, --bfile, --vcf, --merlin or --twins\n"},
        {false, "x.in --plink", 2, "kinroll-export: --plink needs a name\n"},
        {false, "x.in --plink a --plink b", 2, "kinroll-export: --plink given twice\n"},
        {false, "x.in --bed a", 2, "kinroll-export: unknown option --bed\n"},
        {false, "x.in y.in --twins t", 2, "kinroll-export: one script only (found x.in and y.in)\n"},
        {false, "x.in --twins t", 3, "kinroll-export: x.in: cannot be opened\n"},
        {true, "", 2, "kinroll-check: no script named\nusage: kinroll-check SCRIPT"},
        {true, "x.in --stric", 2, "kinroll-check: unknown option --stric\n"},
        {true, "x.in", 1, "kinroll-check: x.in: cannot be opened\n"},
    };
    for (const usage_case& c : cases) {
        const result r = c.check ? tool_check(c.args) : tool_export(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.substr(0, std::string(c.err_start).size()), c.err_start) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    spit(path("x.in"), "set locus mztwin qua\nset locus trait qua\nread pedigree none.ped\n");
    EXPECT_EQ(tool_check("x.in").err,
              "kinroll-check: none.ped: cannot be opened (the pedigree file named at line 3 of x.in)\n");
    for (bool check : {false, true}) {
        const result r = check ? tool_check("--help") : tool_export("--help");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: kinroll-"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
