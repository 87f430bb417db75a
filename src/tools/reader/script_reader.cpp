// Reader of the Linkwise script: the model summary's "#" lines, the locus lines and "read pedigree".
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <string_view>

#include "model/pedigree_columns.h"
#include "tools/reader/run_files.h"
#include "tools/reader/text_tokens.h"

namespace kr {

namespace {

// Turns a script into a run_script, line by line, and checks that its parts agree. read_script
// sends lines that begin with "#" to read_comment_line, which fills the summary, and "set locus"
// lines to read_locus_line, which appends columns while script_progress enforces the order of the
// declarations. Checks that need the whole script, such as the trait line against the declared
// trait kind, wait until the stream has ended. The first failure stops the reading and leaves its
// place and message in the read_failure. NaN marks a number that was printed as asterisks, and
// also most summary numbers the script did not give.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

struct summary_value {
    double value;
    int column;
    double half;  // half a unit of its last decimal; 0 for asterisks
};

// Half a unit of the last decimal of a number as written: 0.0005 for "0.002".
double half_unit(std::string_view t) {
    const size_t point = t.find('.');
    int decimals = 0;
    if (point != std::string_view::npos)
        for (size_t i = point + 1; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++decimals;
    // A number without a point has no decimals and gives 0.5; "12.5" has one and gives 0.05.
    return 0.5 * std::pow(10.0, -decimals);
}

// The numbers after the "=" of a summary line. Words such as "SD", "Female" and "Male" are
// skipped, a field of asterisks is NaN; anything else fails at its column.
bool summary_numbers(std::string_view line, size_t from, std::vector<summary_value>& out,
                     std::vector<std::string_view>& words, int& bad_column) {
    // Since "=", ";" and parentheses all separate, "(Female SD=1.25;" yields the words Female and
    // SD and the number 1.25. A "%" is dropped without scaling, so "12.5%" gives 12.5.
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '(' || c == ')' || c == '%' || c == ';' ||
               c == '=';
    };
    size_t i = from;
    while (i < line.size()) {
        while (i < line.size() && separator(line[i])) ++i;
        if (i >= line.size()) break;
        size_t j = i;
        while (j < line.size() && !separator(line[j])) ++j;
        std::string_view t = line.substr(i, j - i);
        double v;
        if (read_whole_real(t, v)) {
            out.push_back({v, static_cast<int>(i) + 1, half_unit(t)});
        } else if (all_asterisks(t)) {
            // The unreadable field still takes a place in the list, so the numbers after it keep
            // their positions and the count check still holds.
            out.push_back({not_a_number, static_cast<int>(i) + 1, 0});
        } else {
            bool word = true;
            for (char c : t)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) word = false;
            if (!word) {
                // `i` indexes the whole line, not the part after "=", so this is the 1-based
                // column in the script's line.
                bad_column = static_cast<int>(i) + 1;
                return false;
            }
            words.push_back(t);
        }
        i = j;
    }
    return true;
}

struct summary_key {
    const char* label;  // the text before "=", blanks trimmed
    int count;          // numbers expected; -1 for 3 to most_classes (the proportions)
};

// Labels are compared whole, so "VA" does not catch "VA male" and the order of the rows does not
// matter. The 0 for "Phenotypic mean" is a placeholder: read_comment_line sets 2 or 3 from the
// words on the line.
constexpr summary_key summary_keys[] = {
    {"Phenotypic mean", 0}, {"Trait prevalence", 1}, {"Proportions", -1},   {"QTL allele prop", 1},
    {"QTL genot means", 3}, {"QTL male means", 2},   {"VQ female", 2},      {"VQ male", 2},
    {"VQ", 2},              {"VA", 2},               {"VC", 2},             {"VE", 2},
    {"Male mean", 2},       {"VA male", 2},          {"VC male", 2},        {"VE male", 2},
    {"Male-female rG", 1},  {"Male-female rC", 1},
};

// The value and its printed precision into the summary.
void take(const summary_value& v, double& value, double& half) {
    value = v.value;
    half = v.half;
}

// One "#" line. Lines that are none of the summary's forms are comments and are passed over.
bool read_comment_line(std::string_view line, int lineno, run_script& s, read_failure& fail) {
    // The caller has seen "#" as the first character, so the line is not empty and dropping one
    // character is valid.
    std::string_view body = trim_blanks(line.substr(1));
    if (body.substr(0, 6) == "qtl at") {
        // The position is sought in the untrimmed line so that a failure can give a true column.
        // In "# qtl at 12.5" the text starts at index 2, `at` is 8, and the number is at index 9,
        // column 10.
        const size_t at = line.find("qtl at") + 6;
        std::string_view rest = trim_blanks(line.substr(at));
        double v;
        if (read_whole_real(rest, v)) s.qtl_comment_pos = v;
        else if (all_asterisks(rest)) s.qtl_comment_pos = not_a_number;
        else {
            fail = {s.path, lineno, static_cast<int>(line.find_first_not_of(" \t", at)) + 1,
                    "cannot read the trait-locus position \"" + std::string(rest) + "\""};
            return false;
        }
        // The flag is kept apart from the position, which may be NaN although the comment was
        // there.
        s.qtl_comment = true;
        return true;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    std::string_view key = trim_blanks(line.substr(1, eq - 1));
    const summary_key* found = nullptr;
    for (const summary_key& k : summary_keys)
        if (key == k.label) found = &k;
    // A "#" line with "=" but a label outside the table counts as an ordinary comment, not as an
    // error.
    if (!found) return true;

    std::vector<summary_value> v;
    std::vector<std::string_view> words;
    int bad = 0;
    if (!summary_numbers(line, eq + 1, v, words, bad)) {
        fail = {s.path, lineno, bad, "cannot read the number in the model summary line \"" + std::string(key) + "\""};
        return false;
    }
    // "(Female SD=...; Male SD=...)" is the X-linked form; "(Female SD=...)" alone, of sex in the
    // model, gives the females' SD as the one SD.
    bool female = false, male = false;
    for (std::string_view w : words) {
        if (w == "Female") female = true;
        if (w == "Male") male = true;
    }
    female = female && male;
    int want = found->count;
    // With "10.0 (Female SD=2.0; Male SD=3.0)" both words are found and three numbers are wanted:
    // the mean, then the females' and the males' SD. With one SD, two are wanted.
    if (key == "Phenotypic mean") want = female ? 3 : 2;
    // Two classes have the "Trait prevalence" line: a "Proportions" line has 3 to 10.
    const int n = static_cast<int>(v.size());
    // The indexing of `v` below relies on this check, as nothing after it tests the size again.
    const bool count_ok = want < 0 ? n >= 3 && n <= most_classes : n == want;
    if (!count_ok) {
        // `eq` is 0-based, so adding 2 gives the 1-based column of the character just after the
        // "=".
        fail = {s.path, lineno, static_cast<int>(eq) + 2,
                "the model summary line \"" + std::string(key) + "\" should carry " +
                    (want < 0 ? "3 to " + std::to_string(most_classes) : std::to_string(want)) + " numbers, found " +
                    std::to_string(v.size())};
        return false;
    }

    model_summary& m = s.summary;
    if (key == "Phenotypic mean" || key == "Trait prevalence" || key == "Proportions") {
        // The three labels are alternative forms of one trait line, so a second is refused even if
        // its label differs. The stored line number serves this message and the checks at the end
        // of read_script.
        if (m.has_trait_line) {
            fail = {s.path, lineno, 2, "a second trait line in the model summary (the first at line " +
                                           std::to_string(m.trait_line) + ")"};
            return false;
        }
        m.trait_line = lineno;
    }
    if (key == "Phenotypic mean") {
        m.has_trait_line = true;
        take(v[0], m.mean, m.half.mean);
        if (female) {
            // Here `sd` stays NaN and the two SDs by sex are set; the other branch does the
            // reverse. run_script::xlinked() takes this flag as evidence of an X-linked trait.
            m.xlinked_form = true;
            m.female_sd = v[1].value;
            m.male_sd = v[2].value;
        } else {
            m.sd = v[1].value;
        }
    } else if (key == "Trait prevalence") {
        m.has_trait_line = true;
        m.prevalence_form = true;
        take(v[0], m.prevalence, m.half.prevalence);
    } else if (key == "Proportions") {
        m.has_trait_line = true;
        for (const summary_value& x : v) {
            // Appending is sound because a second trait line was refused above and read_script
            // starts from an empty summary. The length of this list is what classes() returns for
            // a trait declared "qua".
            m.proportions.push_back(x.value);
            m.half.proportions.push_back(x.half);
        }
    } else if (key == "QTL allele prop") {
        take(v[0], m.qtl_p, m.half.qtl_p);
    } else if (key == "QTL genot means") {
        take(v[0], m.mu11, m.half.mu11);
        take(v[1], m.mu12, m.half.mu12);
        take(v[2], m.mu22, m.half.mu22);
    } else if (key == "QTL male means") {
        m.male_mu1 = v[0].value;
        m.male_mu2 = v[1].value;
    } else if (key == "VQ female") {
        m.vq_female = v[0].value;
        // The females' value also goes into `vq`, so that field is filled whether the script uses
        // this label or plain "VQ". The second number on these variance lines is required by the
        // count check but not kept.
        take(v[0], m.vq, m.half.vq);
    } else if (key == "VQ male") {
        m.vq_male = v[0].value;
    } else if (key == "VQ") {
        take(v[0], m.vq, m.half.vq);
    } else if (key == "VA") {
        take(v[0], m.va, m.half.va);
    } else if (key == "VC") {
        take(v[0], m.vc, m.half.vc);
    } else if (key == "VE") {
        take(v[0], m.ve, m.half.ve);
    } else if (key == "Male mean") {
        // This label alone raises the flag; the male VA, VC and VE lines just store their values.
        m.male_lines = true;
        m.male_mean_shown = v[0].value;
    } else if (key == "VA male") {
        m.male_va = v[0].value;
    } else if (key == "VC male") {
        m.male_vc = v[0].value;
    } else if (key == "VE male") {
        m.male_ve = v[0].value;
    } else if (key == "Male-female rG") {
        m.rg = v[0].value;
    } else if (key == "Male-female rC") {
        m.rc = v[0].value;
    }
    return true;
}

// "qtl" is the trait locus, "qtl" with digits a polygene, any other name a marker.
locus_role role_of(std::string_view name) {
    if (name == "qtl") return locus_role::trait_locus;
    if (name.size() > 3 && name.substr(0, 3) == "qtl") {
        // One character that is not a digit makes the name a marker: "qtl7" is a polygene, "qtl7b"
        // a marker.
        bool digits = true;
        for (char c : name.substr(3))
            if (c < '0' || c > '9') digits = false;
        if (digits) return locus_role::polygene;
    }
    return locus_role::marker;
}

// What has been declared so far in one reading. The flags enforce the order twin column, trait,
// loci, pedigree; `names` holds the loci accepted after the trait. The transparent std::less<>
// lets a string_view be looked up without building a string.
struct script_progress {
    bool mztwin = false, trait = false, pedigree = false;
    std::set<std::string, std::less<>> names;
};

bool read_locus_line(const std::vector<text_token>& t, int lineno, run_script& s,
                     script_progress& p, read_failure& fail) {
    // Returns false in every case, so a check can record its failure and leave the function in one
    // statement.
    auto failed = [&](int column, const std::string& msg) {
        fail = {s.path, lineno, column, msg};
        return false;
    };
    // The caller guarantees at least two fields, so t.back() exists; past this test t[2] and t[3]
    // do too.
    if (t.size() < 4) return failed(t.back().column, "a locus line needs a name, a kind and a position");
    if (p.pedigree) return failed(1, "locus declared after the \"read pedigree\" line");
    std::string_view name = t[2].text;
    if (name == "mztwin") {
        if (t.size() != 4 || t[3].text != "qua") return failed(t[3].column, "expected \"set locus mztwin qua\"");
        if (p.mztwin || p.trait) return failed(1, "the twin column is declared twice or after the trait");
        p.mztwin = true;
        return true;
    }
    if (name == "trait") {
        if (t.size() != 4 || (t[3].text != "qua" && t[3].text != "aff"))
            return failed(t[3].column, "expected \"set locus trait qua\" or \"set locus trait aff\"");
        if (!p.mztwin) return failed(1, "the trait is declared before \"set locus mztwin qua\"");
        if (p.trait) return failed(1, "the trait is declared twice");
        p.trait = true;
        s.trait = t[3].text == "aff" ? trait_kind::affection : trait_kind::quantitative;
        return true;
    }
    // One flag covers both columns, because the trait is itself refused until the twin column has
    // been declared.
    if (!p.trait) return failed(1, "a locus is declared before the twin and trait columns");
    if (t.size() != 5) return failed(t.back().column, "a locus line needs a name, a kind and a position");
    if (t[3].text != "marker" && t[3].text != "xmarker")
        return failed(t[3].column, "expected the locus kind \"marker\" or \"xmarker\", found \"" +
                                       std::string(t[3].text) + "\"");
    // This also limits the script to one trait locus, since that role belongs to the single name
    // "qtl".
    if (p.names.count(name)) return failed(t[2].column, "locus " + std::string(name) + " is declared twice");
    locus_column c;
    c.name = std::string(name);
    c.role = role_of(name);
    c.xlinked = t[3].text == "xmarker";
    c.line = lineno;
    if (!read_whole_real(t[4].text, c.pos_cm)) {
        // Only a polygene's nominal position may overflow its field (10000 cM and up).
        if (!(all_asterisks(t[4].text) && c.role == locus_role::polygene))
            return failed(t[4].column, "cannot read the position \"" + std::string(t[4].text) + "\"");
        // Set explicitly because the failed read_whole_real may already have stored strtod's 0 in
        // the position.
        c.pos_cm = not_a_number;
    }
    if (c.role == locus_role::polygene && c.xlinked)
        return failed(t[3].column, "a polygene is always an autosomal \"marker\"");
    // Polygenes form one block at the end. Looking at the last column is enough, because each
    // earlier column passed the same test.
    if (c.role != locus_role::polygene && !s.columns.empty() &&
        s.columns.back().role == locus_role::polygene)
        return failed(1, "a map locus is declared after the polygenes");
    // The number of columns equals the number of map loci here, since the check above has ruled
    // out polygenes before a map locus. Polygenes have their own limit and are counted separately.
    if (c.role == locus_role::polygene ? s.polygenes() >= most_polygenes
                                       : static_cast<int>(s.columns.size()) >= most_map_loci)
        return failed(t[2].column, c.role == locus_role::polygene
                                       ? "more than " + std::to_string(most_polygenes) + " polygenes"
                                       : "more than " + std::to_string(most_map_loci) +
                                             " loci in the map (markers and the trait locus)");
    p.names.insert(c.name);
    s.columns.push_back(c);
    return true;
}

// The print level whose genotype columns the script declares (the lowest that writes them). A
// trait locus in the file is not also the "# qtl at" comment that stands for one left out.
bool read_print_level(run_script& s, read_failure& fail) {
    const locus_column* qtl = nullptr;
    bool polygenes = false;
    for (const locus_column& c : s.columns) {
        if (c.role == locus_role::trait_locus && !qtl) qtl = &c;
        if (c.role == locus_role::polygene) polygenes = true;
    }
    s.print_level = print_level_of({qtl != nullptr, polygenes});
    // This waits for the end of the script because the comment may stand before or after the locus
    // lines.
    if (qtl && s.qtl_comment) {
        fail = {s.path, qtl->line, 1, "the trait locus is declared both as a column and as a \"# qtl at\" comment"};
        return false;
    }
    return true;
}

}  // namespace

// Starts these numbers as NaN, so that one the script did not give cannot pass for a real 0. NaN
// compares unequal even to itself, so test for it with std::isnan, not with ==.
model_summary::model_summary()
    : mean(not_a_number), sd(not_a_number), female_sd(not_a_number), male_sd(not_a_number),
      prevalence(not_a_number), qtl_p(not_a_number), mu11(not_a_number), mu12(not_a_number),
      mu22(not_a_number), male_mu1(not_a_number), male_mu2(not_a_number), vq(not_a_number),
      vq_female(not_a_number), vq_male(not_a_number), va(not_a_number), vc(not_a_number),
      ve(not_a_number) {}

bool run_script::xlinked() const {
    // A value of 0 or more settles the question, 0 meaning not X-linked. A negative one leaves it
    // to the summary's form and then to the columns, where one "xmarker" is enough.
    if (trait_xlinked >= 0) return trait_xlinked != 0;
    if (summary.xlinked_form) return true;
    for (const locus_column& c : columns)
        if (c.xlinked) return true;
    return false;
}

int run_script::classes() const {
    // A two-class trait has a prevalence line with a single number, so its count cannot come from
    // the proportions. Otherwise the result is 0 when the script has no "Proportions" line.
    if (trait == trait_kind::affection) return 2;
    return static_cast<int>(summary.proportions.size());
}

int run_script::polygenes() const {
    int n = 0;
    for (const locus_column& c : columns)
        if (c.role == locus_role::polygene) ++n;
    return n;
}

bool read_script(std::istream& in, const std::string& name, run_script& s, read_failure& fail) {
    // A reused `s` must start empty, because columns and proportions are appended to.
    s = run_script();
    s.path = name;
    script_progress p;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        // The fields are views into `line` and die with the next getline, so whatever is kept is
        // copied into a std::string.
        std::vector<text_token> t = split_fields(line);
        if (t.empty()) continue;
        // The "#" must be the very first character: an indented one matches no form below and is
        // refused.
        if (line[0] == '#') {
            if (!read_comment_line(line, lineno, s, fail)) return false;
            continue;
        }
        if (t[0].text == "set" && t.size() >= 2 && (t[1].text == "locus" || t[1].text == "loc")) {
            if (!read_locus_line(t, lineno, s, p, fail)) return false;
        } else if (t[0].text == "set" && t.size() >= 2 && t[1].text.substr(0, 3) == "ple") {
            // The analysis' print level: nothing to read.
        } else if (t[0].text == "read" && t.size() >= 2 && t[1].text == "pedigree") {
            if (p.pedigree) {
                fail = {s.path, lineno, 1, "a second \"read pedigree\" line"};
                return false;
            }
            // Fields are split at blanks, so a file name that contains one gives more than three
            // fields and fails here.
            if (t.size() != 3) {
                fail = {s.path, lineno, t[1].column, "\"read pedigree\" should name one file"};
                return false;
            }
            // From here on read_locus_line refuses further loci, while "#" lines and "run" are
            // still accepted.
            p.pedigree = true;
            s.pedigree_name = std::string(t[2].text);
            s.pedigree_line = lineno;
        } else if (t[0].text == "run" && t.size() == 1) {
            // Starts the analysis.
        } else {
            fail = {s.path, lineno, t[0].column, "not a line of a kinroll script: \"" +
                                                     std::string(trim_blanks(line)) + "\""};
            return false;
        }
    }
    // A read error ends the loop just as the end of the file does. Tested first, it is not
    // misreported as missing lines.
    if (in.bad()) {
        fail = {s.path, lineno + 1, 0, std::string("cannot be read (") + std::strerror(errno != 0 ? errno : EIO) + ")"};
        return false;
    }
    if (!p.mztwin || !p.trait) {
        fail = {s.path, 0, 0, "no \"set locus mztwin qua\" and \"set locus trait\" lines: not a kinroll script"};
        return false;
    }
    if (!p.pedigree) {
        fail = {s.path, 0, 0, "no \"read pedigree\" line"};
        return false;
    }
    // The trait line of the summary and the trait's declaration tell the same kind of trait.
    const model_summary& m = s.summary;
    const bool two = m.prevalence_form;
    // A script without a trait line passes both checks. "Proportions" goes with "qua", so a trait
    // of three or more classes counts as quantitative here.
    if (s.trait == trait_kind::affection && m.has_trait_line && !two) {
        fail = {s.path, m.trait_line, 3, "a two-class trait (\"set locus trait aff\") has the summary line "
                                         "\"Trait prevalence=\": the script does not hold together"};
        return false;
    }
    if (s.trait == trait_kind::quantitative && two) {
        fail = {s.path, m.trait_line, 3, "the summary line \"Trait prevalence=\" is that of a two-class trait, "
                                         "declared \"set locus trait aff\": the script does not hold together"};
        return false;
    }
    return read_print_level(s, fail);
}

bool read_script_file(const std::string& path, run_script& out, read_failure& fail) {
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        // read_script does this reset itself, but it is not reached when the open fails, and the
        // caller must not find an earlier result.
        out = run_script();
        fail = {path, 0, 0, std::string("cannot be opened (") + std::strerror(errno != 0 ? errno : EIO) + ")"};
        return false;
    }
    return read_script(in, path, out, fail);
}

}  // namespace kr
