// End-to-end runs of kinroll and its companion tools, and of PLINK 1.9 on the exported files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tools_e2e_support.h"

namespace {

using namespace tools_e2e;

// One row of kinroll-check's table: the name in the first columns (as wide as the first run of
// dashes under the header, and two blanks), then observed, expected, s.e., z, status and the note.
struct table_row {
    std::string name, observed, expected, status, note;
};

std::vector<table_row> table_rows(const std::string& out) {
    std::vector<table_row> rows;
    bool in_table = false;
    size_t width = 0;
    for (const std::string& l : lines_of(out)) {
        if (l.rfind("-----", 0) == 0) {
            in_table = true;
            width = l.find(' ') + 2;
            continue;
        }
        if (!in_table) continue;
        if (l.empty()) break;
        table_row r;
        r.name = l.substr(0, width);
        while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
        const std::vector<std::string> f = fields_of(l.substr(width));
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

// What a case expects of one row of kinroll-check's table: a field equal to a text, the note
// holding it, or the observed value below a number.
enum class field { observed, expected, status, note, note_holds, observed_below };
struct row_expectation {
    std::string row;
    field what;
    std::string text;
};

// Every expectation held against the table of `out`; a row missing is a failure that names it.
void expect_rows(const std::string& out, const std::vector<row_expectation>& wanted) {
    const std::vector<table_row> rows = table_rows(out);
    for (const row_expectation& w : wanted) {
        const table_row* r = row_named(rows, w.row);
        if (r == nullptr) {
            ADD_FAILURE() << "no row \"" << w.row << "\" in\n" << out;
            continue;
        }
        switch (w.what) {
            case field::observed: EXPECT_EQ(r->observed, w.text) << w.row; break;
            case field::expected: EXPECT_EQ(r->expected, w.text) << w.row; break;
            case field::status: EXPECT_EQ(r->status, w.text) << w.row << ": " << r->note; break;
            case field::note: EXPECT_EQ(r->note, w.text) << w.row; break;
            case field::note_holds: EXPECT_NE(r->note.find(w.text), std::string::npos) << w.row << ": " << r->note; break;
            case field::observed_below:
                EXPECT_LT(std::atof(r->observed.c_str()), std::atof(w.text.c_str())) << w.row;
                break;
        }
    }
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
    // The trait locus only with --with-qtl: 4 markers and 4 polygenes, or those and qtl.
    result r = tool_export("a.in --plink pq --with-qtl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote pq.ped, .map and .cov: 1560 persons in 300 families, 9 variants\n");
    EXPECT_NE(slurp(path("pq.map")).find("\tqtl\t"), std::string::npos);
    r = tool_export("a.in --plink pa");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote pa.ped, .map and .cov: 1560 persons in 300 families, 8 variants\n");
    EXPECT_EQ(lines_of(slurp(path("pa.map"))).size(), 8u);
    EXPECT_EQ(slurp(path("pa.map")).find("\tqtl\t"), std::string::npos);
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
    ASSERT_EQ(map.size(), 4u);  // the markers; the trait locus left out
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
    expect_rows(r.out, {{"Mendelian errors", field::observed, "0"}, {"heterozygous males, X loci", field::observed, "0"}});
    for (const table_row& t : table_rows(r.out)) {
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
    expect_rows(r.out, {{"families", field::observed, std::to_string(nfam)},
                        {"persons", field::observed, std::to_string(nfam * (2 + nsibs) + halfsibs)},
                        {"MZ families", field::observed, std::to_string(mzfam)},
                        {"half-sib families", field::observed, std::to_string(halfsibs)},
                        {"Mendelian errors", field::observed, "0"}});
    int compared = 0;
    for (const table_row& t : table_rows(r.out)) {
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
    EXPECT_EQ(lines_of(table)[0], "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2");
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
    expect_rows(r.out, {{"Mendelian errors", field::observed, "1"},
                        {"Mendelian errors", field::status, "CHECK"},
                        {"Mendelian errors", field::note_holds, "first: " + changed + ", marker001"}});
    EXPECT_NE(r.out.find("1 row to CHECK"), std::string::npos) << r.out;
    EXPECT_EQ(tool_check(script + " --pedigree corrupt.ped --strict").status, 1);
}

// Runs whose check is read row by row: each case's commands (writing a.in and a.ped, renamed for
// the case), the check's arguments, its exit status and what some rows say.
TEST_F(ToolsEndToEnd, ChecksOfRunsSayWhatTheirRowsShould) {
    const std::string ascertained = slurp(std::string(KINROLL_EXAMPLES) + "/ascertained.cmd");
    ASSERT_FALSE(ascertained.empty()) << "examples/ascertained.cmd is missing";
    struct check_case {
        const char* what;
        std::string commands, check;
        int status;
        std::vector<row_expectation> rows;
    } const cases[] = {
        {"selected families have no expectation for the trait", ascertained, "ascertained.in --selected --strict", 0,
         {{"affected, founders", field::expected, "-"},
          {"affected, founders", field::note_holds, "selected through probands"},
          {"concordance, full sibs", field::status, "-"},
          {"Mendelian errors", field::status, "ok"}}},
        // A run without polygenes (set nqtl 0) adds no polygenic variance, though its script
        // prints VA: the record knows it. By hand (p 0.5, values -1.3 0.4 1.1 about their mean
        // 0.15): additive 0.72, dominance 0.0625, with VC 0.1 and VE 0.3 a trait variance of 1.1825.
        {"a run record knows a run without polygenes",
         "set seeds 5 6 7\nset record on\nset nqtl 0\nset va 0.4 0.2 0.1 0.3\nset pen -1.3 0.4 1.1\n"
         "simulate a.ped 400\nwrite loc a.in a.ped\n",
         "a.in --strict", 0,
         {{"trait variance, founders", field::expected, "1.1825"}, {"trait variance, founders", field::status, "ok"}}},
        // False alarms of correct runs. A trait-locus allele frequency of 0.0015, printed 0.002,
        // with 50000 families: the observed frequency is 6 standard errors below 0.002 but inside
        // 0.0015 to 0.0025. The MZ correlation rests on the 3 or 4 carriers of allele 1 among 500
        // MZ pairs, counted by family (1 - 0.998^4 of each, p as the summary prints it): no z.
        {"an expected value known to three decimals",
         "set seeds 5 6 7\nset nfam 50000\nset print 1\nset qtl 15 0.0015 0.3\nsimulate a.ped\nwrite loc a.in a.ped\n",
         "a.in --strict", 0,
         {{"QTL allele 1 frequency, founders", field::status, "ok"},
          {"QTL allele 1 frequency, founders", field::expected, "0.0020"},
          {"QTL allele 1 frequency, founders", field::observed_below, "0.0016"},
          {"correlation, MZ pairs", field::status, "-"},
          {"correlation, MZ pairs", field::note_holds, "on 4.0 expected families with a carrier: no z under 20"}}},
        // p = 0.03 with 1000 families: genotype 11 among a few persons of a few families.
        {"a jackknife over a handful of families",
         "set seeds 8 9 10\nset nfam 1000\nset print 1\nset qtl 15 0.03 0.4\nsimulate a.ped\nwrite loc a.in a.ped\n",
         "a.in --strict", 0,
         {{"trait mean, QTL 11", field::status, "-"}, {"trait mean, QTL 11", field::note_holds, "families: no z under 20"}}},
        // A class of 0.001 among the 200 founders of 100 families: empty, and no z.
        {"an empty class",
         "set seeds 1 2 3\nset nfam 100\nset prevalence 0.5 0.499 0.001\nsimulate a.ped\nwrite loc a.in a.ped\n",
         "a.in --strict", 0,
         {{"class 3, founders", field::observed, "0.0000"},
          {"class 3, founders", field::status, "ok"},
          {"class 3, founders", field::note_holds, "empty class: no z"}}},
        // The liability model at print level 0 with polygenes that the file does not hold.
        {"polygenes the file does not hold",
         "set seeds 21 22 23\nset nfam 4000\nset qtl 15 0.2 0.3\nset va 0.2\nset ve 0.5\nset prevalence 0.1\n"
         "simulate a.ped\nwrite loc a.in a.ped\n",
         "a.in --strict", 0,
         {{"affected, founders", field::status, "ok"}, {"affected, founders", field::note_holds, "polygenes (1 to 10)"}}},
    };
    int k = 0;
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's files of their own (a run record beside a.ped would be the next case's).
        const std::string name = "case" + std::to_string(++k);
        auto renamed = [&](std::string text) {
            for (const char* file : {"a.ped", "a.in"})
                for (size_t at; (at = text.find(file)) != std::string::npos;)
                    text.replace(at, 1, name);
            return text;
        };
        kinroll(renamed(c.commands));
        const result r = tool_check(renamed(c.check));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_rows(r.out, c.rows);
    }
}

// The usage errors and refusals of the tools are end-to-end cases (tests/e2e/cases/tools_*.case).
TEST_F(ToolsEndToEnd, HelpAndVersion) {
    for (bool check : {false, true}) {
        const std::string tool = check ? "kinroll-check" : "kinroll-export";
        result r = check ? tool_check("--help") : tool_export("--help");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: " + tool + " "), std::string::npos);
        EXPECT_NE(r.out.find("--version"), std::string::npos);
        EXPECT_EQ(r.err, "");
        // Every exit status the tool gives is in its help.
        for (const char* status : {"\n  0  ", "\n  2  ", "\n  3  "}) EXPECT_NE(r.out.find(status), std::string::npos);
        if (check) {
            EXPECT_NE(r.out.find("\n  1  with --strict"), std::string::npos);
        }
        r = check ? tool_check("--version") : tool_export("--version");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, tool + " (kinroll) " KINROLL_VERSION "\n");
        EXPECT_EQ(r.err, "");
        // Help or a version that cannot be written is a failure too.
        for (const char* option : {"--help", "--version"}) {
            const result full = run(std::string("{ '") + (check ? KINROLL_CHECK_BIN : KINROLL_EXPORT_BIN) + "' " +
                                    option + " > /dev/full; }");
            EXPECT_EQ(full.status, 3) << option;
            EXPECT_EQ(full.err, tool + ": standard output: cannot be written (No space left on device)\n") << option;
        }
    }
}

}  // namespace

namespace {

// The pedigree lines of a file, without the last `n` of them.
std::string without_last_lines(const std::string& text, size_t n) {
    std::vector<std::string> lines = lines_of(text);
    std::string out;
    for (size_t i = 0; i + n < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// The table's lines (after the rule under its head) but the rows named, which a run record changes,
// and the markers' rows, which its allele table gives expected values.
std::vector<std::string> table_lines_but(const std::string& out, const std::set<std::string>& left_out) {
    std::vector<std::string> kept;
    for (const table_row& r : table_rows(out))
        if (!left_out.count(r.name) && r.name.rfind("heterozygosity, ", 0) != 0 &&
            r.name.rfind("allele frequencies, ", 0) != 0)
            kept.push_back(r.name + " | " + r.observed + " | " + r.expected + " | " + r.status + " | " + r.note);
    return kept;
}

// A run record of the ascertained example stands for --selected and gives the same rows; it counts
// the families, so that a file cut at a family boundary is a CHECK, which without a record the
// families row says it cannot see; a record of another run is named as such.
TEST_F(ToolsEndToEnd, RunRecordStandsForSelectedAndCountsTheFamilies) {
    const std::string commands = slurp(std::string(KINROLL_EXAMPLES) + "/ascertained.cmd");
    if (commands.empty()) GTEST_SKIP() << "examples/ascertained.cmd is missing";
    kinroll("set record on\n" + commands);
    if (!exists(path("ascertained.run"))) GTEST_SKIP() << "kinroll was built without the run record";
    const result with = tool_check("ascertained.in --strict");
    ASSERT_EQ(with.status, 0) << with.out << with.err;
    spit(path("plain.ped"), slurp(path("ascertained.ped")));
    const result without = tool_check("ascertained.in --pedigree plain.ped --selected --strict");
    ASSERT_EQ(without.status, 0) << without.out << without.err;
    const std::set<std::string> counts = {"families", "persons", "founders", "children", "MZ families",
                                          "half-sib families", "run record", "SHA-256, pedigree file"};
    const std::vector<std::string> a = table_lines_but(with.out, counts), b = table_lines_but(without.out, counts);
    EXPECT_EQ(a, b);
    EXPECT_GT(a.size(), 8u);
    expect_rows(with.out, {{"affected, founders", field::expected, "-"},
                           {"families", field::expected, "500"},
                           {"children", field::expected, "1500"},
                           {"SHA-256, pedigree file", field::status, "ok"}});
    const std::string no_record = "no run record: the number of families cannot be checked";
    expect_rows(without.out, {{"families", field::note, no_record}});

    // Cut at a family boundary (five lines a family): every family whole, one missing.
    spit(path("cut.ped"), without_last_lines(slurp(path("ascertained.ped")), 5));
    const result cut = tool_check("ascertained.in --pedigree cut.ped --record ascertained.run --strict");
    EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
    expect_rows(cut.out, {{"families", field::status, "CHECK"},
                          {"families", field::note, "500 in the run record: the file lacks 1 (cut?)"},
                          {"SHA-256, pedigree file", field::status, "CHECK"},
                          {"children", field::status, "ok"}});   // the shape is still the run's
    const result unseen = tool_check("ascertained.in --pedigree cut.ped --selected --strict");
    EXPECT_EQ(unseen.status, 0) << unseen.out << unseen.err;
    expect_rows(unseen.out, {{"families", field::note, no_record}});

    // A record of another run.
    kinroll("set record on\nset va 0.5 0.3 0.0 0.2\nsimulate other.ped 10\n");
    const result other = tool_check("ascertained.in --record other.run");
    expect_rows(other.out, {{"run record", field::status, "CHECK"}});
    EXPECT_NE(other.out.find("other.run is not of this script's run: the trait: 2 classes in the script, quantitative in the run record"),
              std::string::npos) << other.out;
}

TEST_F(ToolsEndToEnd, DamagedFilesAreFlaggedOrRefused) {
    // Print level 1: the trait locus in the file, between marker002 and marker003.
    kinroll("set seeds 4 5 6\nset nfam 100\nset nsibs 3\nset nall 6\nset map 0 10 20\nset qtl 15\nset print 1\n"
            "simulate a.ped\nwrite loc a.in a.ped\n");
    // An empty file: no families is a CHECK, not a pass.
    spit(path("empty.ped"), "");
    result r = tool_check("a.in --pedigree empty.ped --strict");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    expect_rows(r.out, {{"families", field::status, "CHECK"},
                        {"families", field::note,
                         "the file holds no families; no run record: the number of families cannot be checked"}});
    // Cut at a line end: the last family lost its three children.
    spit(path("cut.ped"), without_last_lines(slurp(path("a.ped")), 3));
    r = tool_check("a.in --pedigree cut.ped --strict");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    expect_rows(r.out, {{"children", field::status, "CHECK"},
                        {"children", field::note, "3 per family, but family 100 has 0: every family of a run has the same"}});
    // Another script's file of the same column count: print level 0 and four markers, so that
    // a marker column of six alleles falls on the trait locus.
    kinroll("set seeds 4 5 6\nset nfam 100\nset nsibs 3\nset nall 6\nset map 0 10 20 30\nset qtl 15\n"
            "simulate b.ped\nwrite loc b.in b.ped\n");
    r = tool_check("a.in --pedigree b.ped --strict");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(", the trait locus, is not 1 or 2: the pedigree file does not match its script"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.rfind("kinroll-check: b.ped:", 0), 0u) << r.err;
    // The table that cannot be written is a failure, with the system's reason.
    r = run(std::string("{ '") + KINROLL_CHECK_BIN + "' a.in > /dev/full; }");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "kinroll-check: standard output: cannot be written (No space left on device)\n");
    EXPECT_EQ(tool_check("a.in --strict").status, 0);
    // An output that cannot be written: status 3 and the system's reason.
    r = tool_export("a.in --twins no_such_folder/t.tsv");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("(No such file or directory)"), std::string::npos) << r.err;
}

// The prevalence of a two-class trait from the liability model: with p = 0.2 the trait locus'
// genotype values do not average 0, so the founders' prevalence is not the stated 0.1.
TEST_F(ToolsEndToEnd, PrevalenceComesFromTheLiabilityModel) {
    kinroll("set seeds 21 22 23\nset nfam 4000\nset qtl 15 0.2 0.3\nset ve 0.7\nset prevalence 0.1\n"
            "simulate a.ped\nwrite loc a.in a.ped\n");
    result r = tool_check("a.in --strict");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_rows(r.out, {{"affected, founders", field::status, "ok"}});
    const std::vector<table_row> rows = table_rows(r.out);
    const table_row* a = row_named(rows, "affected, founders");
    ASSERT_NE(a, nullptr);
    // A second computation: genotype values -a, 0, a with a = sqrt(VQ / (2pq)), frequencies
    // p^2, 2pq, q^2, a normal environment of variance VE; the threshold is the 0.9 quantile.
    const double pr = 0.2, q = 0.8, va = std::sqrt(0.3 / (2 * pr * q)), t = 1.2815515655446004;
    auto above = [&](double mu) { return 0.5 * std::erfc((t - mu) / std::sqrt(0.7) / std::sqrt(2.0)); };
    const double expected = pr * pr * above(-va) + 2 * pr * q * above(0) + q * q * above(va);
    EXPECT_NEAR(std::atof(a->expected.c_str()), expected, 0.0006) << a->expected;
    EXPECT_GT(expected, 0.12);  // far from the stated 0.1 with 8000 founders
}

// A marker name that makes a row name longer than the name column keeps the columns aligned.
TEST_F(ToolsEndToEnd, LongRowNamesKeepTheColumns) {
    kinroll("set seeds 1 2 3\nset nfam 50\nset xlinked on\nsimulate a.ped\nwrite loc a.in a.ped\n");
    std::string script = slurp(path("a.in"));
    script.replace(script.find("marker001 xmarker"), 9, "a_marker_with_a_rather_long_name_001");
    spit(path("long.in"), script);
    const result r = tool_check("long.in --pedigree a.ped");
    ASSERT_EQ(r.status, 0) << r.err;
    size_t observed_end = std::string::npos;
    for (const std::string& l : lines_of(r.out)) {
        if (l.rfind("check ", 0) == 0) observed_end = l.find("observed") + 8;
        if (observed_end == std::string::npos || l.rfind("families ", 0) != 0) continue;
        EXPECT_EQ(l.find("50") + 2, observed_end) << r.out;  // right-aligned under "observed"
    }
    expect_rows(r.out, {{"heterozygosity, female founders, a_marker_with_a_rather_long_name_001", field::expected, "-"}});
}

}  // namespace

namespace {

bool openmx_installed() {
    return std::system("command -v Rscript > /dev/null 2>&1 && "
                       "Rscript -e 'suppressMessages(library(OpenMx))' > /dev/null 2>&1") == 0;
}

// The README's OpenMx example on the example twin study: ACE near the model (VA + VQ 0.5, VC
// 0.1, VE 0.4), AE with C at 0, and the likelihood-ratio test of C from the two fits.
TEST_F(ToolsEndToEnd, OpenMxFitsAceAndAeToTheTwinTable) {
    if (!openmx_installed()) GTEST_SKIP() << "R with OpenMx is not installed (Debian: apt-get install r-cran-openmx)";
    kinroll(slurp(std::string(KINROLL_EXAMPLES) + "/twins.cmd"));
    ASSERT_EQ(tool_export("twins.in --twins twins.tsv").status, 0);
    const result r = run(std::string("Rscript '") + KINROLL_EXAMPLES + "/twins_ace.R'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    double a, c, e, ll_ace, ll_ae, chi, p;
    int df;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "ACE A %lf C %lf E %lf -2lnL %lf", &a, &c, &e, &ll_ace), 4) << lines[0];
    EXPECT_NEAR(a, 0.5, 0.1);
    EXPECT_NEAR(c, 0.1, 0.1);
    EXPECT_NEAR(e, 0.4, 0.05);
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "AE A %lf C %lf E %lf -2lnL %lf", &a, &c, &e, &ll_ae), 4) << lines[1];
    EXPECT_EQ(c, 0.0);
    EXPECT_NEAR(a + e, 1.0, 0.1);
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "LRT of C: chi-square %lf, df %d, p %lf", &chi, &df, &p), 3) << lines[2];
    EXPECT_EQ(df, 1);
    EXPECT_NEAR(chi, ll_ae - ll_ace, 0.002);
    EXPECT_NEAR(p, std::erfc(std::sqrt(chi / 2)), 0.001);  // P(chi-square with 1 df > chi)
}

}  // namespace
