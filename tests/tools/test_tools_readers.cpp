// Unit tests of the companion tools' readers: the Linkwise script and the pedigree file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include <sstream>
#include <string>

#include "tools/reader/run_files.h"

namespace {

// As `write loc` writes it with X-linkage, print level 2, two polygenes and set pen -1 0 1.
const std::string xlinked_script =
    "\n"
    "# Phenotypic mean =    0.000 (Female SD=   1.000; Male SD=   1.225)\n"
    "\n"
    "# QTL allele prop =     0.500\n"
    "# QTL genot means =    -1.000    0.000    1.000\n"
    "# QTL male means  =  ******** ********\n"
    "\n"
    "# VQ female       =    0.500 (  50.0%)\n"
    "# VQ male         =    1.000 (  66.7%)\n"
    "# VA              =    0.000 (   0.0%)\n"
    "# VC              =    0.000 (   0.0%)\n"
    "# VE              =    0.500 (  50.0%)\n"
    "\n"
    "\n"
    "set locus mztwin qua\n"
    "set locus trait qua\n"
    "set loc marker001 xmarker    0.00\n"
    "set loc marker002 xmarker   10.00\n"
    "set locus qtl xmarker   15.00\n"
    "set locus qtl001 marker 1000.00\n"
    "set locus qtl002 marker 2000.00\n"
    "read pedigree x2.ped                                                                          \n"
    "set ple -1\n"
    "run\n";

// Default model at print level 0, a small pedigree name, two markers.
const std::string small_script =
    "\n"
    "# Phenotypic mean =   10.000 (SD=   1.000)\n"
    "\n"
    "# QTL allele prop =     0.200\n"
    "# QTL genot means =    -1.250    0.000    1.250\n"
    "\n"
    "# VQ              =    0.500 (  50.0%)\n"
    "# VA              =    0.100 (  10.0%)\n"
    "# VC              =    0.200 (  20.0%)\n"
    "# VE              =    0.200 (  20.0%)\n"
    "\n"
    "\n"
    "set locus mztwin qua\n"
    "set locus trait qua\n"
    "set loc marker001 marker     0.00\n"
    "# qtl at   15.00\n"
    "set loc marker002 marker    20.00\n"
    "read pedigree small.ped\n"
    "set ple -1\n"
    "run\n";

// Reads a script held in a string. No file is opened under the name "s.in": read_script gets it
// only to put before the line and column of a refusal, which is why the messages expected below
// start with it.
bool read(const std::string& text, kr::run_script& s, kr::read_failure& f) {
    std::istringstream in(text);
    return kr::read_script(in, "s.in", s, f);
}

// One read of the X-linked script, checked from the summary through the columns to the pedigree
// line. The numbers are compared with EXPECT_EQ and no tolerance: a decimal parsed to the nearest
// double equals the literal of the same digits, 1.225 for instance.
TEST(ToolsScriptReader, ReadsTheXLinkedScriptOfPrintLevelTwo) {
    kr::run_script s;
    kr::read_failure f;
    ASSERT_TRUE(read(xlinked_script, s, f)) << kr::describe(f);
    EXPECT_TRUE(s.xlinked());
    EXPECT_TRUE(s.summary.xlinked_form);
    EXPECT_EQ(s.classes(), 0);
    EXPECT_EQ(s.summary.mean, 0.0);
    EXPECT_EQ(s.summary.female_sd, 1.0);
    EXPECT_EQ(s.summary.male_sd, 1.225);
    EXPECT_EQ(s.summary.mu11, -1.0);
    EXPECT_TRUE(std::isnan(s.summary.male_mu1));  // asterisks
    EXPECT_EQ(s.summary.vq, 0.5);
    EXPECT_EQ(s.summary.vq_male, 1.0);
    EXPECT_EQ(s.summary.ve, 0.5);
    ASSERT_EQ(s.columns.size(), 5u);
    const char* names[5] = {"marker001", "marker002", "qtl", "qtl001", "qtl002"};
    // The role follows from the locus name and not from its kind: marker001 and qtl are both
    // declared xmarker, yet one is a marker and the other the trait locus, while qtl001 and qtl002
    // are polygenes.
    const kr::locus_role roles[5] = {kr::locus_role::marker, kr::locus_role::marker, kr::locus_role::trait_locus,
                                     kr::locus_role::polygene, kr::locus_role::polygene};
    // X-linkage is a property of each column. The polygenes are declared "marker" also in an
    // X-linked script, so the last two are false although s.xlinked() is true for the whole.
    const bool x[5] = {true, true, true, false, false};
    const double pos[5] = {0, 10, 15, 1000, 2000};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(s.columns[c].name, names[c]);
        EXPECT_EQ(s.columns[c].role, roles[c]);
        EXPECT_EQ(s.columns[c].xlinked, x[c]);
        EXPECT_EQ(s.columns[c].pos_cm, pos[c]);
    }
    EXPECT_EQ(s.polygenes(), 2);
    // No line of the script states the print level, so it has to come from the columns: with a
    // trait locus and polygenes among them it is 2, and with markers alone, as in small_script, 0.
    EXPECT_EQ(s.print_level, 2);
    EXPECT_EQ(s.pedigree_name, "x2.ped");  // trailing blanks trimmed
    EXPECT_EQ(s.pedigree_line, 22);
}

// Five scripts are read into the same s, so a read must replace what the one before it left: after
// the two-class script, the next one has to be quantitative again with its own SD. Each variant is
// small_script with a few lines replaced.
TEST(ToolsScriptReader, ReadsTheTraitFormsAndTheTraitLocusComment) {
    kr::run_script s;
    kr::read_failure f;
    ASSERT_TRUE(read(small_script, s, f)) << kr::describe(f);
    EXPECT_FALSE(s.xlinked());
    EXPECT_EQ(s.summary.mean, 10.0);
    EXPECT_EQ(s.summary.sd, 1.0);
    EXPECT_EQ(s.summary.qtl_p, 0.2);
    EXPECT_EQ(s.summary.mu22, 1.25);
    EXPECT_EQ(s.summary.va, 0.1);
    EXPECT_EQ(s.summary.vc, 0.2);
    EXPECT_TRUE(s.qtl_comment);
    EXPECT_EQ(s.qtl_comment_pos, 15.0);
    EXPECT_EQ(s.print_level, 0);
    ASSERT_EQ(s.columns.size(), 2u);

    // The summary line and the trait declaration change together, since the reader refuses a
    // script in which one says two classes and the other does not. The 42 characters are the whole
    // mean line without its newline.
    std::string two = small_script;
    two.replace(two.find("# Phenotypic mean =   10.000 (SD=   1.000)"), 42, "# Trait prevalence=    0.100");
    two.replace(two.find("trait qua"), 9, "trait aff");
    ASSERT_TRUE(read(two, s, f)) << kr::describe(f);
    EXPECT_EQ(s.trait, kr::trait_kind::affection);
    EXPECT_EQ(s.classes(), 2);
    EXPECT_EQ(s.summary.prevalence, 0.1);

    // With sex in the model the one SD is the females': not the X-linked form of two.
    std::string sexed = small_script;
    sexed.replace(sexed.find("(SD=   1.000)"), 13, "(Female SD=   1.118)");
    ASSERT_TRUE(read(sexed, s, f)) << kr::describe(f);
    EXPECT_FALSE(s.xlinked());
    EXPECT_EQ(s.summary.sd, 1.118);

    std::string three = small_script;
    // The 44 characters are the empty first line (1), the mean line (42) and its newline (1). The
    // newline of the blank line that followed now ends the Proportions line. The trait stays
    // "qua": the three classes come from the count of proportions.
    three.replace(0, 44, "# Proportions     =     0.300    0.400    0.300");
    ASSERT_TRUE(read(three, s, f)) << kr::describe(f);
    EXPECT_EQ(s.classes(), 3);
    EXPECT_EQ(s.summary.proportions, (std::vector<double>{0.3, 0.4, 0.3}));

    // Ten polygenes: the tenth position overflows its field.
    std::string ten = small_script;
    // A length of 0 makes this replace an insertion before the "read pedigree" line, as a locus
    // after that line is refused. The asterisks are accepted for a polygene and give NaN, whereas
    // the same asterisks as the position of qtl are refused in the cases below.
    ten.replace(ten.find("read pedigree"), 0, "set locus qtl010 marker *******\n");
    ASSERT_TRUE(read(ten, s, f)) << kr::describe(f);
    EXPECT_TRUE(std::isnan(s.columns.back().pos_cm));
}

// Each case makes one edit to a script that reads well, so the refusal can only come from that
// edit. The message is compared whole, so its wording, line and column are all fixed here.
TEST(ToolsScriptReader, NamesFileLineAndColumnOfWhatItCannotRead) {
    struct bad_case {
        const char* find;     // a line of small_script ...
        const char* replace;  // ... replaced by this
        // The text describe gives: file, line, column, then the reason. Where there is no place to
        // point at, as when the "read pedigree" line is absent, the line and column are left out.
        const char* message;
    };
    const bad_case cases[] = {
        {"set loc marker002 marker    20.00", "set loc marker002 marker    2O.00",
         "s.in:17:29: cannot read the position \"2O.00\""},
        {"set loc marker002 marker    20.00", "set loc marker002 mark    20.00",
         "s.in:17:19: expected the locus kind \"marker\" or \"xmarker\", found \"mark\""},
        {"set loc marker002 marker    20.00", "set loc marker001 marker    20.00",
         "s.in:17:9: locus marker001 is declared twice"},
        {"set loc marker002 marker    20.00", "set locus qtl marker    *******",
         "s.in:17:25: cannot read the position \"*******\""},
        {"set locus trait qua", "set locus trait bin",
         "s.in:14:17: expected \"set locus trait qua\" or \"set locus trait aff\""},
        {"set locus mztwin qua", "set locus trait qua",
         "s.in:13:1: the trait is declared before \"set locus mztwin qua\""},
        {"set ple -1", "set loc marker003 marker 30.00", "s.in:19:1: locus declared after the \"read pedigree\" line"},
        {"run", "analyse", "s.in:20:1: not a line of a kinroll script: \"analyse\""},
        {"read pedigree small.ped", "read pedigree a.ped b.ped", "s.in:18:6: \"read pedigree\" should name one file"},
        {"read pedigree small.ped", "", "s.in: no \"read pedigree\" line"},
        {"# VA              =    0.100 (  10.0%)", "# VA              =    0.1x0 (  10.0%)",
         "s.in:8:24: cannot read the number in the model summary line \"VA\""},
        {"# QTL genot means =    -1.250    0.000    1.250", "# QTL genot means =    -1.250    0.000",
         "s.in:5:20: the model summary line \"QTL genot means\" should carry 3 numbers, found 2"},
        {"# qtl at   15.00", "# qtl at   1x.00", "s.in:16:12: cannot read the trait-locus position \"1x.00\""},
        // A trait line of one value once sized a table of classes wrongly; two classes have their own line.
        {"# Phenotypic mean =   10.000 (SD=   1.000)", "# Proportions     =     1.000",
         "s.in:2:20: the model summary line \"Proportions\" should carry 3 to 10 numbers, found 1"},
        {"# Phenotypic mean =   10.000 (SD=   1.000)",
         "# Proportions     =  0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.05 0.05",
         "s.in:2:20: the model summary line \"Proportions\" should carry 3 to 10 numbers, found 11"},
        {"# Phenotypic mean =   10.000 (SD=   1.000)", "# Trait prevalence=    0.100",
         "s.in:2:3: the summary line \"Trait prevalence=\" is that of a two-class trait, declared "
         "\"set locus trait aff\": the script does not hold together"},
        {"set locus trait qua", "set locus trait aff",
         "s.in:2:3: a two-class trait (\"set locus trait aff\") has the summary line \"Trait prevalence=\": "
         "the script does not hold together"},
        {"# VA              =    0.100 (  10.0%)", "# Trait prevalence=    0.100",
         "s.in:8:2: a second trait line in the model summary (the first at line 2)"},
        {"set loc marker002 marker    20.00",
         "set locus qtl001 marker 1.0\nset locus qtl002 marker 1.0\nset locus qtl003 marker 1.0\n"
         "set locus qtl004 marker 1.0\nset locus qtl005 marker 1.0\nset locus qtl006 marker 1.0\n"
         "set locus qtl007 marker 1.0\nset locus qtl008 marker 1.0\nset locus qtl009 marker 1.0\n"
         "set locus qtl010 marker 1.0\nset locus qtl011 marker 1.0",
         "s.in:27:11: more than 10 polygenes"},
        {"set loc marker002 marker    20.00", "set locus qtl marker    20.00",
         "s.in:17:1: the trait locus is declared both as a column and as a \"# qtl at\" comment"},
    };
    for (const bad_case& c : cases) {
        std::string text = small_script;
        // Takes the first occurrence, so the text of a case must not appear earlier in
        // small_script. The assertion keeps a case from going stale: if small_script changes and
        // the text is gone, the test stops here instead of replacing at npos.
        const size_t at = text.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.find;
        text.replace(at, std::string(c.find).size(), c.replace);
        kr::run_script s;
        kr::read_failure f;
        EXPECT_FALSE(read(text, s, f)) << c.replace;
        EXPECT_EQ(kr::describe(f), c.message) << c.replace;
    }
}

TEST(ToolsScriptReader, PassesOverCommentsThatAreNotSummaryLines) {
    // The first added line has the shape of a summary line, a name, "=" and a number, but no name
    // the reader knows. It has to be ignored and not refused, and the mean after it still found.
    std::string text = "# a note of the user = 3 things\n#\n" + small_script;
    kr::run_script s;
    kr::read_failure f;
    ASSERT_TRUE(read(text, s, f)) << kr::describe(f);
    EXPECT_EQ(s.summary.mean, 10.0);
}

// A pedigree of small_script's columns (2 markers): one MZ family and one half-sib family.
const std::string small_pedigree =
    "     1      1      0      0 m 1    10.725941  4  4  4  4\n"
    "     1      2      0      0 f 1     9.204038  3  1  2  3\n"
    "     1      3      1      2 m 2    10.218276  0  0  0  0\n"
    "     1      4      1      2 m 2     9.457251  4  3  4  2\n"
    "     2      1      0      0 m 1    10.457095  2  1  1  4\n"
    "     2      2      0      0 f 1    10.564910  2  2  2  3\n"
    "     2      3      0      0 m 1     8.355806  5  6  5  6\n"
    "     2      4      3      2 f 1    10.698458  5  2  6  3\n"
    "     2      5      1      2 f 1    11.698458  1  2  1  2\n";

// Reads the script first and the pedigree by it, since the script tells how many fields a line has
// and what its trait may be: small_script has 2 loci, so 7 + 2 * 2 = 11 fields. A refusal of
// either file comes back in f, told apart by "s.in" or "s.ped". The script is gone on return, so
// the tests look only at p and f.
bool read_ped(const std::string& text, kr::pedigree_data& p, kr::read_failure& f, const std::string& script_text = small_script) {
    kr::run_script s;
    kr::read_failure sf;
    std::istringstream sin(script_text);
    if (!kr::read_script(sin, "s.in", s, sf)) {
        f = sf;
        return false;
    }
    std::istringstream in(text);
    return kr::read_pedigree(in, "s.ped", s, p, f);
}

// Person indices count from 0 through the whole file. Family 1 takes 0 to 3 and family 2 takes 4
// to 8, so persons[7] is person 4 of family 2, whose father, person 3, is at 6 and whose mother,
// person 2, is at 5.
TEST(ToolsPedigreeReader, ReadsFamiliesParentsTwinsAndAlleles) {
    kr::pedigree_data p;
    kr::read_failure f;
    ASSERT_TRUE(read_ped(small_pedigree, p, f)) << kr::describe(f);
    ASSERT_EQ(p.persons.size(), 9u);
    ASSERT_EQ(p.families.size(), 2u);
    EXPECT_EQ(p.families[0].founders, 2);
    EXPECT_TRUE(p.families[0].mz());
    EXPECT_EQ(p.families[0].mz_first, 2);
    EXPECT_EQ(p.families[0].mz_second, 3);
    EXPECT_FALSE(p.families[0].halfsib());
    EXPECT_EQ(p.families[1].founders, 3);
    EXPECT_TRUE(p.families[1].halfsib());
    EXPECT_FALSE(p.families[1].mz());
    EXPECT_EQ(p.persons[7].father_index, 6);  // the half-sib's father is the third founder
    EXPECT_EQ(p.persons[7].mother_index, 5);
    EXPECT_EQ(p.persons[2].trait, 10.218276);
    // The trait is kept as a number and also as the characters of the file, without the blanks
    // that pad the field.
    EXPECT_EQ(p.persons[2].trait_text, "10.218276");
    EXPECT_EQ(p.persons[1].sex, 2);
    // The arguments are the person, the locus and which of its two alleles, all from 0. Person 2
    // of family 1 has 3 1 2 3, so (1, 0, 0) is the first 3 and (1, 1, 1) the last.
    EXPECT_EQ(p.allele(1, 0, 0), 3);
    EXPECT_EQ(p.allele(1, 1, 1), 3);
    // An allele of 0 is accepted and kept as 0, unlike -1, which is refused as no allele number.
    EXPECT_EQ(p.allele(2, 1, 0), 0);
}

TEST(ToolsPedigreeReader, RefusesAFileThatDoesNotMatchItsScript) {
    kr::pedigree_data p;
    kr::read_failure f;
    // A file with one more genotype (the trait locus at print level 1) against a script without it;
    // the column is that of the first field too many.
    std::string more = small_pedigree;
    // The line is 56 characters long, each allele taking 3. The first field too many is thus the
    // digit at column 59, and the count goes from 11 to 13.
    more.replace(more.find('\n'), 0, "  1  2");
    EXPECT_FALSE(read_ped(more, p, f));
    EXPECT_EQ(kr::describe(f),
              "s.ped:1:59: 13 fields, but s.in declares 11 (7, then 2 for each of its 2 loci): "
              "the pedigree file does not match its script");
    // A two-class file against a quantitative script, and the other way round.
    std::string letters = small_pedigree;
    // Replaces the twin code and the padded trait, 16 characters, so that the letter follows after
    // one blank: sex at column 29, twin code at 31, trait at 33.
    letters.replace(letters.find("m 1    10.725941"), 16, "m 1 n");
    EXPECT_FALSE(read_ped(letters, p, f));
    EXPECT_EQ(kr::describe(f), "s.ped:1:33: the trait \"n\" is not a number, as \"set locus trait qua\" in s.in "
                               "declares: the pedigree file does not match its script");
    std::string aff = small_script;
    aff.replace(aff.find("trait qua"), 9, "trait aff");
    // The summary line has to change along with "trait aff", or the script itself would be refused
    // and the pedigree never read. The 40 characters leave the "# " before them in place.
    aff.replace(aff.find("Phenotypic mean =   10.000 (SD=   1.000)"), 40, "Trait prevalence=    0.100");
    EXPECT_FALSE(read_ped(small_pedigree, p, f, aff));
    EXPECT_EQ(kr::describe(f), "s.ped:1:36: the trait \"10.725941\" is not n or y, as \"set locus trait aff\" in "
                               "s.in declares: the pedigree file does not match its script");
}

// Values on both sides of each limit, with the script changed to declare the limit: classes by the
// number of proportions, alleles 1 and 2 by a trait locus or polygene column, and the size of a
// family and its twin groups on generated families.
TEST(ToolsPedigreeReader, BoundsClassesTraitLocusAllelesAndFamilySize) {
    kr::pedigree_data p;
    kr::read_failure f;
    // Three classes: class numbers 1 to 3, and nothing between (a class value of 2.7 once became 2).
    std::string classes = small_script;
    classes.replace(classes.find("# Phenotypic mean =   10.000 (SD=   1.000)"), 42,
                    "# Proportions     =     0.300    0.400    0.300");
    // All nine traits become class 1, so that the file reads well before one is spoilt. The new
    // text is a character shorter than the traits of nine, so those lines leave the fixed columns;
    // the second line, with a trait of eight, keeps them.
    std::string ped = small_pedigree;
    for (const char* v : {"10.725941", "9.204038", "10.218276", "9.457251", "10.457095", "10.564910", "8.355806",
                          "10.698458", "11.698458"})
        ped.replace(ped.find(v), std::string(v).size(), "1.000000");
    ASSERT_TRUE(read_ped(ped, p, f, classes)) << kr::describe(f);
    for (const char* bad : {"2.700000", "4.000000", "0.000000", "-1.00000"}) {
        std::string b = ped;
        // The search starts after the first newline, so it is person 2's class that changes. Each
        // bad value has 8 characters like the text it replaces, which keeps the trait at column 37
        // in all four messages.
        b.replace(b.find("1.000000", b.find('\n') + 1), 8, bad);
        EXPECT_FALSE(read_ped(b, p, f, classes)) << bad;
        EXPECT_EQ(kr::describe(f), "s.ped:2:37: the class \"" + std::string(bad) +
                                       "\" is not a whole number from 1 to 3, as the 3 proportions of the summary in "
                                       "s.in declare: the pedigree file does not match its script");
    }
    // The trait locus and the polygenes: alleles 1 and 2 only (another script's file read as this one's).
    std::string qtl = small_script;
    qtl.replace(qtl.find("set loc marker002 marker    20.00"), 33, "set locus qtl marker    20.00");
    qtl.erase(qtl.find("# qtl at   15.00\n"), 17);   // the trait locus is a column now, not a comment
    // Only the second locus changes its role. The alleles 4 4 of marker001 on the first line still
    // pass, and the refusal falls on the next allele, at column 53, because a trait locus has only
    // 1 and 2.
    EXPECT_FALSE(read_ped(small_pedigree, p, f, qtl));
    EXPECT_EQ(kr::describe(f), "s.ped:1:53: allele 4 of qtl, the trait locus, is not 1 or 2: the pedigree file does "
                               "not match its script");
    std::string poly = small_script;
    poly.replace(poly.find("set loc marker002 marker    20.00"), 33, "set locus qtl001 marker 1000.00");
    EXPECT_FALSE(read_ped(small_pedigree, p, f, poly));
    EXPECT_EQ(kr::describe(f), "s.ped:1:53: allele 4 of qtl001, a polygene, is not 1 or 2: the pedigree file does "
                               "not match its script");
    // At most 1000 persons in a family (of read families); MZ groups of three (one zygote of
    // shapes) or two pairs are read, each member with a co-twin of its parents and sex.
    auto family_of = [](int persons, const std::string& twins, const std::string& male) {
        // Writes one family in kinroll's columns: persons 1 and 2 are founders and the others
        // their children. Both lists hold person numbers with a blank on each side, as in " 3 4 5
        // ", so that looking for " 4 " cannot match part of a longer number. Person 1 is male
        // whatever the list says, since he is the father.
        std::string text;
        for (int i = 1; i <= persons; ++i) {
            char line[96];
            const bool is_male = i == 1 || male.find(" " + std::to_string(i) + " ") != std::string::npos;
            const bool twin = twins.find(" " + std::to_string(i) + " ") != std::string::npos;
            std::snprintf(line, sizeof line, "%6d %6d %6d %6d %s %d %12.6f  1  1  1  1\n", 1, i, i > 2 ? 1 : 0,
                          i > 2 ? 2 : 0, is_male ? "m" : "f", twin ? 2 : 1, 0.5);
            text += line;
        }
        return text;
    };
    // The limit from both sides: 1001 persons are refused at the line of the first person too
    // many, and 1000 are read. The number 1001 ends at column 13 of its field, so it starts at 10.
    EXPECT_FALSE(read_ped(family_of(1001, "", ""), p, f));
    EXPECT_EQ(kr::describe(f), "s.ped:1001:10: family 1 has more than 1000 persons");
    EXPECT_TRUE(read_ped(family_of(1000, "", ""), p, f)) << kr::describe(f);
    struct twins_case {
        const char* twins;
        const char* males;
        int first, second;    // the family's MZ pair (indices); -1 refused
        const char* message;
    };
    // Families of eight, sexes as listed. Three girls 3 4 5 are one group, and the pair kept is
    // its first two, indices 2 and 3. Girls 3 4 with boys 5 6 are two pairs, of which the first is
    // kept. In the last case 5 is a boy beside the girls 3 and 4, so his twin code has no partner
    // of his sex and the file is refused.
    const twins_case cases[] = {
        {" 3 4 5 ", "", 2, 3, ""},
        {" 3 4 5 6 ", " 5 6 ", 2, 3, ""},
        {" 4 5 6 7 ", " 4 5 ", 3, 4, ""},
        {" 3 4 5 ", " 5 ", -1, -1, "s.ped:5:31: person 5 of family 1 has twin code 2 but no co-twin: no other child "
                                 "of its parents with its sex has it"},
    };
    for (const twins_case& c : cases) {
        SCOPED_TRACE(c.twins);
        const bool ok = read_ped(family_of(8, c.twins, c.males), p, f);
        EXPECT_EQ(ok, c.first >= 0) << kr::describe(f);
        if (ok) {
            EXPECT_EQ(p.families[0].mz_first, c.first);
            EXPECT_EQ(p.families[0].mz_second, c.second);
        } else {
            EXPECT_EQ(kr::describe(f), c.message);
        }
    }
}

// One edit to one line of small_pedigree for each case, the message compared whole. Most edits
// keep the width of the field, so the columns after it stay where they were.
TEST(ToolsPedigreeReader, NamesLineAndColumnOfABadField) {
    struct bad_case {
        int line;              // 1-based line of small_pedigree to change
        const char* find;
        const char* replace;
        const char* message;
    };
    const bad_case cases[] = {
        {2, " f 1", " x 1", "s.ped:2:29: expected the sex m or f, found \"x\""},
        {2, " f 1", " f 3", "s.ped:2:31: expected the twin code 1 or 2, found \"3\""},
        {2, "  3  1  2  3", "  3  1  2 **", "s.ped:2:55: allele of marker002 too wide for its field (\"**\")"},
        {2, "  3  1  2  3", "  3 -1  2  3", "s.ped:2:49: expected an allele number of marker001, found \"-1\""},
        {2, "9.204038", "9.2o4038", "s.ped:2:37: cannot read the trait value \"9.2o4038\""},
        {4, "     4      1", "     4      7", "s.ped:4:20: father 7 is not a person of family 1"},
        {4, "     4      1      2", "     4      2      1", "s.ped:4:20: father 2 is female"},
        {4, "     4      1      2", "     4      1      0",
         "s.ped:4:27: a person has either both parents in the family or none (founder)"},
        {4, " m 2 ", " m 1 ", "s.ped:3:31: 1 person of family 1 has twin code 2; an MZ pair is two"},
        {4, " m 2 ", " f 2 ", "s.ped:4:31: the two persons with twin code 2 in family 1 are not children of one couple with one sex"},
        {4, "     1      4", "     1      3", "s.ped:4:13: person 3 appears twice in family 1"},
        {9, "     2      5", "     1      5", "s.ped:9:1: family 1 appears again after other families"},
        {1, "     1      1", "     x      1", "s.ped:1:6: expected a family number (0 to 999999), found \"x\""},
        {1, "     1      1", "     1 1000000", "s.ped:1:8: expected a person number (1 to 999999), found \"1000000\""},
        {1, "     1      1", "     1 2147483648", "s.ped:1:8: expected a person number (1 to 999999), found \"2147483648\""},
        // Allele numbers once sized a table of counts: 2147483647 overflowed it, 1000000000 took 8 GB.
        {2, "  3  1  2  3", "  3  1  2 2147483647", "s.ped:2:55: allele 2147483647 of marker002 is above 99, the most alleles a marker has"},
        {2, "  3  1  2  3", "  3  1  2 1000000000", "s.ped:2:55: allele 1000000000 of marker002 is above 99, the most alleles a marker has"},
        {2, "  3  1  2  3", "  3  1  2 100", "s.ped:2:55: allele 100 of marker002 is above 99, the most alleles a marker has"},
    };
    for (const bad_case& c : cases) {
        std::string text = small_pedigree;
        size_t at = 0;
        for (int l = 1; l < c.line; ++l) at = text.find('\n', at) + 1;
        at = text.find(c.find, at);
        ASSERT_NE(at, std::string::npos) << c.find;
        text.replace(at, std::string(c.find).size(), c.replace);
        kr::pedigree_data p;
        kr::read_failure f;
        EXPECT_FALSE(read_ped(text, p, f)) << c.replace;
        EXPECT_EQ(kr::describe(f), c.message) << c.replace;
    }
}

// Every line with a blank added at its end: no longer in the fixed columns, so read by its fields.
std::string with_trailing_blanks(const std::string& text) {
    // The blank goes after the last field, so no line or column of a field moves. That is what
    // lets the tests compare the refusals of both readings word for word. getline takes the
    // newline off, hence the one put back.
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out += line + " \n";
    return out;
}

// Compares all that the reader fills in for persons, alleles and families. The sizes are asserted
// before the loops that index both sides. A failed assertion only leaves this function and the
// calling test goes on, so `what` has to say which input it was.
void expect_same(const kr::pedigree_data& a, const kr::pedigree_data& b, const std::string& what) {
    ASSERT_EQ(a.persons.size(), b.persons.size()) << what;
    for (size_t i = 0; i < a.persons.size(); ++i) {
        const kr::person_record &x = a.persons[i], &y = b.persons[i];
        EXPECT_TRUE(x.famno == y.famno && x.id == y.id && x.father == y.father && x.mother == y.mother &&
                    x.sex == y.sex && x.twin == y.twin && x.line == y.line && x.father_index == y.father_index &&
                    x.mother_index == y.mother_index)
            << what << ", person " << i;
        // The same double, bit for bit, and the same text.
        EXPECT_EQ(std::memcmp(&x.trait, &y.trait, sizeof x.trait), 0) << what << ", person " << i << " " << x.trait_text;
        EXPECT_EQ(x.trait_text, y.trait_text) << what;
    }
    EXPECT_EQ(a.alleles, b.alleles) << what;
    ASSERT_EQ(a.families.size(), b.families.size()) << what;
    for (size_t i = 0; i < a.families.size(); ++i)
        EXPECT_TRUE(a.families[i].famno == b.families[i].famno && a.families[i].first == b.families[i].first &&
                    a.families[i].count == b.families[i].count && a.families[i].founders == b.families[i].founders &&
                    a.families[i].mz_first == b.families[i].mz_first && a.families[i].mz_second == b.families[i].mz_second)
            << what << ", family " << i;
}

// The scan of the traits alone gives the persons and the total that the reader's persons give,
// added in turn, bit for bit.
void expect_scan_agrees(const std::string& text, const kr::pedigree_data& read, const std::string& what,
                        const std::string& script_text = small_script) {
    // The script is read again because scan_traits needs it to know how the trait is written.
    // scan_traits returns only true or false and no message, so this is called for texts the full
    // reader has already taken.
    kr::run_script s;
    kr::read_failure f;
    std::istringstream sin(script_text);
    ASSERT_TRUE(kr::read_script(sin, "s.in", s, f));
    // The expected total is added up in the order of the file. Sums of doubles depend on their
    // order, and the comparison below is of bits, so adding in another order could fail on the
    // last digit alone.
    kr::trait_total whole;
    for (const kr::person_record& p : read.persons) {
        whole.persons += 1;
        whole.sum += p.trait;
    }
    std::istringstream in(text);
    kr::trait_total scanned;
    ASSERT_TRUE(kr::scan_traits(in, s, scanned)) << what;
    EXPECT_EQ(scanned.persons, whole.persons) << what;
    EXPECT_EQ(std::memcmp(&scanned.sum, &whole.sum, sizeof whole.sum), 0) << what << ": " << scanned.sum << " " << whole.sum;
}

TEST(ToolsPedigreeReader, FixedColumnsReadAsTheirFields) {
    // Lines in kinroll's columns are read by position; with a blank at the end, by their fields.
    // Both readings agree on every value, traits bit for bit (f12.6 over 10^6 against strtod), and
    // on every refusal (the cases of NamesLineAndColumnOfABadField hold for both).
    std::string edges = small_pedigree;
    // Each replacement is as wide as what it replaces, 13 characters for a trait with the blank
    // before it, so the lines stay in kinroll's columns. The values fill the field to its edge
    // (99999.999999 takes all 12 characters), or are the least step (0.000001), a negative zero,
    // which only a comparison of bits tells from zero, and alleles of two digits.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"    10.725941", "    -0.000000"}, {"     9.204038", " 99999.999999"}, {"    10.218276", "     0.000001"},
             {"     9.457251", " -9999.999999"}, {"    10.457095", "     0.100000"}, {"  5  6  5  6", " 10  9 10 10"}}) {
        ASSERT_NE(edges.find(from), std::string::npos) << from;
        edges.replace(edges.find(from), from.size(), to);
    }
    for (const std::string& text : {small_pedigree, edges}) {
        kr::pedigree_data fixed, fields;
        kr::read_failure f;
        ASSERT_TRUE(read_ped(text, fixed, f)) << kr::describe(f);
        ASSERT_TRUE(read_ped(with_trailing_blanks(text), fields, f)) << kr::describe(f);
        expect_same(fixed, fields, text.substr(0, 60));
    }
    // Every column of the first family's lines changed to each of these characters (the digits'
    // neighbours '/' and ':', and '1' with its high bit set among them): read by
    // position where the line still has kinroll's form, by its fields otherwise, the two readings
    // take the same values or refuse with the same message.
    // So too of a two-class trait: its letter in the trait's column.
    const std::string first_family = edges.substr(0, edges.find("\n     2 ") + 1);
    // Each line keeps its first 32 characters, up to the blank before the trait, takes one letter
    // for the 12 of the trait, and goes on from offset 44 with the alleles. The letters go n, y,
    // n, y, so both classes occur.
    std::string affected_family;
    for (size_t at = 0, k = 0; at < first_family.size(); at = first_family.find('\n', at) + 1, ++k)
        affected_family += first_family.substr(at, 32) + (k % 2 ? "y" : "n") +
                           first_family.substr(at + 44, first_family.find('\n', at) + 1 - (at + 44));
    std::string affection = small_script;
    affection.replace(affection.find("trait qua"), 9, "trait aff");
    affection.replace(affection.find("Phenotypic mean =   10.000 (SD=   1.000)"), 40, "Trait prevalence=    0.100");
    for (const auto& [family, script] : {std::pair(first_family, small_script), std::pair(affected_family, affection)})
        for (size_t at = 0; at < family.size(); ++at) {
            // The newlines are left alone, so the family keeps its four lines and each change
            // stays within one of them.
            if (family[at] == '\n') continue;
            // The length is given because the literal has 18 characters and the 19th is its
            // terminating NUL, which is thus tried in each place too. Built from the literal
            // alone, the string would end before it.
            for (const char c : std::string(" 0129/:-.+mfny*x\t\xb1", 19)) {
                std::string text = family;
                if (text[at] == c) continue;
                text[at] = c;
                kr::pedigree_data fixed, fields;
                kr::read_failure ff, fs;
                const bool a = read_ped(text, fixed, ff, script), b = read_ped(with_trailing_blanks(text), fields, fs, script);
                // The number is the offset from 0 in the whole family and not the column in a
                // line: a quantitative line takes 57 characters with its newline, so 57 is the
                // first character of the second line.
                const std::string what = "column " + std::to_string(at) + " as '" + std::string(1, c) + "'";
                // If only one reading succeeds, the message shown is that of the one that refused.
                // The test stops there, as there is nothing left to compare.
                ASSERT_EQ(a, b) << what << ": " << kr::describe(a ? fs : ff);
                if (a) {
                    expect_same(fixed, fields, what);
                    // The scan of the traits has layouts of its own to get right, so it is run on
                    // the text as it stands and with the blanks added, both against the persons of
                    // the full reading.
                    expect_scan_agrees(text, fixed, what, script);
                    expect_scan_agrees(with_trailing_blanks(text), fixed, what + ", by its fields", script);
                } else {
                    EXPECT_EQ(kr::describe(ff), kr::describe(fs)) << what;
                }
            }
        }
    // A line not in kinroll's columns whose trait reaches into them: by its fields (-99999.999999).
    {
        // The first line loses its first blank and has a trait of 13 characters, so its sign
        // stands just before the 12 columns of the trait while the alleles stay in theirs. Taken
        // by position, the trait would be 99999.999999 without its sign.
        const std::string shifted = small_pedigree.substr(1, 30) + " -99999.999999" + small_pedigree.substr(44);
        kr::pedigree_data p;
        kr::read_failure f;
        ASSERT_TRUE(read_ped(shifted, p, f)) << kr::describe(f);
        EXPECT_EQ(p.persons[0].trait, -99999.999999);
        expect_scan_agrees(shifted, p, "a trait from column 31");
    }
    // A file of kinroll's, of three classes with the trait locus and polygenes (print level 2).
    std::string classes = small_script;
    classes.replace(classes.find("# Phenotypic mean =   10.000 (SD=   1.000)"), 42,
                    "# Proportions     =     0.300    0.400    0.300");
    std::string ped = small_pedigree;
    // Offset 32 is where the 12 characters of the trait start in each line, and the new text is as
    // wide. The lines therefore stay in kinroll's columns, and every person is of class 3, the
    // highest that three proportions allow.
    for (size_t at = 0; at < ped.size(); at = ped.find('\n', at) + 1) ped.replace(at + 32, 12, "    3.000000");
    kr::pedigree_data fixed, fields;
    kr::read_failure f;
    ASSERT_TRUE(read_ped(ped, fixed, f, classes)) << kr::describe(f);
    ASSERT_TRUE(read_ped(with_trailing_blanks(ped), fields, f, classes)) << kr::describe(f);
    expect_same(fixed, fields, "classes");
    expect_scan_agrees(ped, fixed, "classes", classes);
    EXPECT_EQ(fixed.persons[0].trait, 3.0);
}

TEST(ToolsPedigreeReader, StreamsFamilyByFamily) {
    kr::run_script s;
    kr::read_failure f;
    ASSERT_TRUE(read(small_script, s, f));
    // Three families, the third refused at its second line: the first two come whole, each with
    // indices of its own, then the failure.
    const std::string text = small_pedigree + "     3      1      0      0 m 1     1.000000  1  1  1  1\n"
                                              "     3      2      0      0 x 1     1.000000  1  1  1  1\n";
    std::istringstream in(text);
    kr::pedigree_stream stream(in, "s.ped", s);
    kr::pedigree_data family;
    ASSERT_TRUE(stream.next(family, f)) << kr::describe(f);
    EXPECT_EQ(family.families.size(), 1u);
    EXPECT_EQ(family.persons.size(), 4u);
    EXPECT_EQ(family.families[0].first, 0);
    EXPECT_EQ(family.families[0].mz_first, 2);
    EXPECT_EQ(family.ncols, 2);
    ASSERT_TRUE(stream.next(family, f)) << kr::describe(f);
    EXPECT_EQ(family.families[0].famno, 2);
    EXPECT_EQ(family.persons.size(), 5u);
    // Indices start again at 0 in each family. This is the person who is persons[7] with father 6
    // when the whole file is read: less the 4 persons of family 1, that makes 3 and 2.
    EXPECT_EQ(family.persons[3].father_index, 2);  // the half-sib's father, the third founder
    // 5 persons with 2 loci of 2 alleles each, 20 in all: the alleles of the first family are no
    // longer there.
    EXPECT_EQ(family.alleles.size(), 5u * 4);
    EXPECT_EQ(family.allele(2, 0, 1), 6);
    // The first line of family 3 is good, but the family is not handed out in part. next returns
    // false at the end of the file as well, so failed() is what tells a refusal from the end, and
    // a further call must not go on past the bad line.
    EXPECT_FALSE(stream.next(family, f));
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(kr::describe(f), "s.ped:11:29: expected the sex m or f, found \"x\"");
    EXPECT_FALSE(stream.next(family, f));
    // The whole file read through the stream: families one after another, indices of the file.
    kr::pedigree_data whole;
    ASSERT_TRUE(read_ped(small_pedigree, whole, f));
    // The same text read whole gives places in the file: family 2 starts at 4, where the stream
    // gave each family a start of its own.
    EXPECT_EQ(whole.families[1].first, 4);
    EXPECT_EQ(whole.persons[7].father_index, 6);
}

}  // namespace

TEST(ToolsPedigreeReader, ReadsForTheSumsWhatTheSumsUse) {
    // Marker, then the trait locus. Read for the sums, a line in kinroll's columns gives what the
    // whole reading gives but the trait's text and a child's marker alleles (0); a line by its
    // fields (trailing blanks) gives everything.
    std::string script_text = small_script;
    script_text.replace(script_text.find("set loc marker002 marker    20.00"), 33, "set locus qtl marker    20.00");
    script_text.erase(script_text.find("# qtl at   15.00\n"), 17);
    // The second locus is the trait locus here, so its alleles are all 1 or 2; with those of
    // small_pedigree the file would be refused.
    const std::string ped =
        "     1      1      0      0 m 1    10.725941  4  4  1  2\n"
        "     1      2      0      0 f 1     9.204038  3  1  2  2\n"
        "     1      3      1      2 m 2    10.218276  0  0  1  2\n"
        "     1      4      1      2 m 2     9.457251  4  3  2  1\n"
        "     2      1      0      0 m 1    10.457095  2  1  1  1\n"
        "     2      2      0      0 f 1    10.564910  2  2  2  1\n"
        "     2      3      0      0 m 1     8.355806  5  6  1  2\n"
        "     2      4      3      2 f 1    10.698458  5  2  2  2\n"
        "     2      5      1      2 f 1    11.698458  1  2  1  1\n";
    kr::run_script s;
    kr::read_failure f;
    ASSERT_TRUE(read(script_text, s, f)) << kr::describe(f);
    // Reads all families of a text with the given choice of fields. next fills the same object
    // each time, so a copy is kept of each family. The loop ends at a refusal as well as at the
    // end of the file, hence the check of failed().
    auto families = [&](const std::string& text, kr::person_fields fields) {
        std::istringstream in(text);
        kr::pedigree_stream stream(in, "s.ped", s, fields);
        std::vector<kr::pedigree_data> out;
        kr::pedigree_data family;
        while (stream.next(family, f)) out.push_back(family);
        EXPECT_FALSE(stream.failed()) << kr::describe(f);
        return out;
    };
    for (const bool fixed : {true, false}) {
        const std::string text = fixed ? ped : with_trailing_blanks(ped);
        const std::vector<kr::pedigree_data> whole = families(text, kr::person_fields::all);
        std::vector<kr::pedigree_data> light = families(text, kr::person_fields::for_sums);
        ASSERT_EQ(whole.size(), 2u);
        ASSERT_EQ(light.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            // What the lighter reading should give is made from the full one by clearing just what
            // it may leave out, so a value lost beyond that shows as a difference. For lines read
            // by their fields nothing is cleared.
            kr::pedigree_data expected = whole[k];
            if (fixed)
                for (size_t i = 0; i < expected.persons.size(); ++i) {
                    expected.persons[i].trait_text = kr::field_text();
                    // Each person has 4 alleles in a row, so 4 * i and 4 * i + 1 are the marker's
                    // and the next two the trait locus's. Founders keep their marker alleles; only
                    // children have them as 0.
                    if (!expected.persons[i].founder()) expected.alleles[4 * i] = expected.alleles[4 * i + 1] = 0;
                }
            expect_same(light[k], expected, fixed ? "fixed" : "fields");
        }
    }
    // By hand: family 1's third person, a child, its trait-locus alleles and no marker's.
    const std::vector<kr::pedigree_data> light = families(ped, kr::person_fields::for_sums);
    // Positions 8 to 15 are the alleles of the persons at indices 2 and 3. Their marker alleles, 0
    // 0 and 4 3 in the file, are both 0 0 here, while 1 2 and 2 1 of the trait locus remain.
    EXPECT_EQ(std::vector<int>(light[0].alleles.begin() + 8, light[0].alleles.begin() + 16),
              (std::vector<int>{0, 0, 1, 2, 0, 0, 2, 1}));
    // The person at index 1 is a founder, so her first marker allele is still the 3 of the file.
    EXPECT_EQ(light[0].allele(1, 0, 0), 3);
}
