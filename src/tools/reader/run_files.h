// The two files of a simulated run as the companion tools see them: the Linkwise script and its pedigree file.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "text/capacities.h"

namespace kr {

// Where a file could not be read: file name, line and column (both from 1; 0 when not known).
struct read_failure {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

// "FILE:LINE:COLUMN: message" (line and column left out when not known).
std::string describe(const read_failure& f);

// What a run of kinroll can hold: the bounds of every count and index read from its files.
// 1 to max_alleles, or a fully informative marker's 1 to 2 x founders (up to 98 in a family of
// shapes, the two-digit field); 0 untyped.
constexpr int most_marker_alleles = 99;
constexpr int most_classes = max_classes;         // class numbers 1 to max_classes
constexpr int most_map_loci = max_loci;           // markers and the trait locus
constexpr int most_polygenes = max_polygenes;
constexpr int most_family_persons = 1000;          // today's families 20 at most; a family of shapes 1000
constexpr int largest_number = max_families;      // family and person numbers: six columns

// The "#" lines at the head of the script. A value that the summary does not carry, or that
// its field shows as asterisks, is NaN.
struct model_summary {
    bool has_trait_line = false;      // one of the four trait lines was read
    int trait_line = 0;               // its line in the script
    bool xlinked_form = false;        // "Phenotypic mean" with Female and Male SD
    bool prevalence_form = false;     // "Trait prevalence=": a two-class trait
    double mean, sd, female_sd, male_sd;
    double prevalence;                // "Trait prevalence=": two classes
    std::vector<double> proportions;  // "Proportions     =": three or more classes
    double qtl_p, mu11, mu12, mu22, male_mu1, male_mu2;
    double vq, vq_female, vq_male, va, vc, ve;
    // Sex in the model, when the summary shows it: the males' mean (the trait mean and the
    // difference) and variances ("Male mean", "VA male" ...), and each correlation that is not 1.
    bool male_lines = false;
    double male_mean_shown = 0, male_va = 0, male_vc = 0, male_ve = 0;
    double rg = 1, rc = 1;
    // Half a unit of the last decimal printed of each value that the checks use (0.0005 for
    // three decimals): the true value lies within this much of the printed one. 0 when unread.
    struct printed_halves {
        double mean = 0, prevalence = 0, qtl_p = 0, mu11 = 0, mu12 = 0, mu22 = 0, vq = 0, va = 0, vc = 0, ve = 0;
        std::vector<double> proportions;
    } half;
    model_summary();
};

enum class trait_kind { quantitative, affection };  // "set locus trait qua" or "aff"
enum class locus_role { marker, trait_locus, polygene };

// One genotype column pair of the pedigree file, as the script declares it.
struct locus_column {
    std::string name;          // marker001 ..., qtl, qtl001 ...
    locus_role role = locus_role::marker;
    bool xlinked = false;      // declared "xmarker"
    double pos_cm = 0;         // NaN when the position field shows asterisks
    int line = 0;              // line of the script that declares it
    // A run on a map file (its columns made from the run record): the chromosome of the map file
    // the locus lies on and its base-pair position there (-1: the file gives none). Empty for a
    // script's columns, which lie on its one chromosome.
    std::string chromosome;
    int64_t bp = -1;
};

struct run_script {
    std::string path;
    model_summary summary;
    trait_kind trait = trait_kind::quantitative;
    std::vector<locus_column> columns;  // in the order of the pedigree file's genotype pairs
    bool qtl_comment = false;           // "# qtl at": trait locus in the map but not in the file
    double qtl_comment_pos = 0;
    int print_level = 0;                // the level whose columns these are: 0, 1 or 2 (columns_at)
    std::string pedigree_name;          // as the "read pedigree" line names it, blanks trimmed
    int pedigree_line = 0;
    int trait_xlinked = -1;             // made from a run record: 1 when the trait locus is on an X, else 0

    bool xlinked() const;               // trait_xlinked when known; else any "xmarker" column, or the X-linked summary form
    int classes() const;                // 0 quantitative, 2 affection, n for n proportions
    int polygenes() const;              // number of qtlNNN columns
};

// A field of a line as written, held in place: at most field_text::room characters, more than a
// number field the reader takes may have (a longer text keeps its first characters).
class field_text {
public:
    static constexpr size_t room = 64;
    field_text() {}  // the text's room is not cleared: a person is made for every line read
    explicit field_text(std::string_view s) { assign(s); }
    void assign(std::string_view s) {
        size_ = static_cast<unsigned char>(s.size() < room ? s.size() : room);
        std::memcpy(text_, s.data(), size_);
    }
    std::string_view view() const { return std::string_view(text_, size_); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    friend bool operator==(const field_text& a, const field_text& b) { return a.view() == b.view(); }
    friend bool operator==(const field_text& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const field_text& t) { return out << t.view(); }

private:
    char text_[room];
    unsigned char size_ = 0;
};

struct person_record {
    person_record() {}  // no clearing beyond the members' own values
    int famno = 0, id = 0, father = 0, mother = 0;
    int sex = 0;                 // 1 m, 2 f
    int twin = 1;                // 1, or 2 for both members of an MZ pair
    double trait = 0;            // the value; for a two-class trait 1 (n) or 2 (y)
    field_text trait_text;       // the trait field as written
    int line = 0;
    int father_index = -1;       // index in pedigree_data::persons, -1 for a founder
    int mother_index = -1;
    bool founder() const { return father == 0; }
};

struct family_record {
    int famno = 0;
    int first = 0;               // index of its first person
    int count = 0;
    int founders = 0;
    int mz_first = -1;           // the MZ pair (twin code 2), in file order; -1 when none
    int mz_second = -1;
    bool mz() const { return mz_first >= 0; }
    bool halfsib() const { return founders > 2; }
};

struct pedigree_data {
    std::string path;
    int ncols = 0;                       // genotype column pairs per line
    std::vector<person_record> persons;
    std::vector<int> alleles;            // person, column, slot (0 paternal, 1 maternal); 0 untyped
    std::vector<family_record> families;

    int allele(int person, int column, int slot) const {
        return alleles[(static_cast<size_t>(person) * ncols + column) * 2 + slot];
    }
};

// The script, read from a stream; `name` is used in messages and as its path.
bool read_script(std::istream& in, const std::string& name, run_script& out, read_failure& fail);
bool read_script_file(const std::string& path, run_script& out, read_failure& fail);

// The pedigree file, read against the script's declarations.
bool read_pedigree(std::istream& in, const std::string& name, const run_script& script,
                   pedigree_data& out, read_failure& fail);

// The pedigree file read family by family, with every check of read_pedigree, holding one family
// at a time: memory does not grow with the file. Lines in the fixed columns kinroll writes are
// read by position; any other line by its blank-separated fields, as before.
// With `for_sums`, a line in kinroll's columns fills only what the trait's sums of kinroll-check
// use: a child's alleles at the trait locus alone (its other alleles 0, unchecked) and no
// trait_text; for a file already read whole, whose lines it does not check again.
enum class person_fields { all, for_sums };

class pedigree_stream {
public:
    pedigree_stream(std::istream& in, const std::string& name, const run_script& script,
                    person_fields fields = person_fields::all);
    // The open file `fd`, read to its end by the system's read (and not closed).
    pedigree_stream(int fd, const std::string& name, const run_script& script,
                    person_fields fields = person_fields::all);
    ~pedigree_stream();
    pedigree_stream(const pedigree_stream&) = delete;
    pedigree_stream& operator=(const pedigree_stream&) = delete;

    // The next family into `family`: its persons and their alleles and one family_record, every
    // index within it (path and ncols as read_pedigree sets them). False at the end of the file,
    // or on a failure: then `fail` says where and why, and failed() is true.
    bool next(pedigree_data& family, read_failure& fail);
    bool failed() const;

private:
    struct state;
    std::unique_ptr<state> s_;
};

// The persons of a pedigree file and the total of their trait values, added in the file's order.
struct trait_total {
    double persons = 0, sum = 0;
};

// The persons and the trait total of a pedigree file by a scan of each line's trait field alone,
// nothing else read or checked: of a file that pedigree_stream reads whole, the same values as
// its persons give in turn. False when the file cannot be read (or opened).
bool scan_traits(std::istream& in, const run_script& script, trait_total& out);
bool scan_trait_file(const run_script& script, const std::string& pedigree_override, trait_total& out);

// The file the script's "read pedigree" line names: a relative name is looked for next to the
// script first, then in the current directory.
std::string locate_pedigree(const run_script& script);

// The script's pedigree file (or `pedigree_override`, when not empty) opened into `in`, its name
// into `path`; false, with why, when it cannot be opened.
bool open_pedigree(const run_script& script, const std::string& pedigree_override, std::ifstream& in,
                   std::string& path, read_failure& fail);

// One reading of a pedigree file: `visit` with each family in turn, in the data that holds it
// (its persons and alleles, one family_record, every index within it); false when it fails.
using family_visit = std::function<void(const pedigree_data&, const family_record&)>;
using family_reading = std::function<bool(const family_visit&)>;

// The script's pedigree file (or `pedigree_override`) read family by family through
// pedigree_stream, one family held at a time; false, with why, when it cannot be opened or read.
bool read_families(const run_script& script, const std::string& pedigree_override, const family_visit& visit,
                   read_failure& fail, person_fields fields = person_fields::all);

}  // namespace kr
