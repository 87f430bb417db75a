// Reader of the pedigree file against its script: one person a line, families as runs of one number.
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_set>

#include "tools/run_files.h"
#include "tools/text_tokens.h"

namespace kr {

namespace {

struct line_reader {
    const std::string& name;
    const run_script& script;
    pedigree_data& out;
    read_failure& fail;
    int lineno = 0;
    std::vector<std::array<int, 7>> columns;  // where the first seven fields begin, persons of this family


    bool failed(int column, const std::string& message) {
        fail = {name, lineno, column, message};
        return false;
    }
    // Field 0 to 6 (family, person, father, mother, sex, twin, trait) of person i of the family f.
    bool failed_at(const family_record& f, int i, int field, const std::string& message) {
        fail = {name, out.persons[i].line, columns[i - f.first][field], message};
        return false;
    }

    bool integer(const text_token& t, const char* what, int least, int& value) {
        if (!read_whole_int(t.text, value) || value < least || value > largest_number)
            return failed(t.column, std::string("expected ") + what + ", found \"" + std::string(t.text) + "\"");
        return true;
    }

    bool person_line(const std::vector<text_token>& t, person_record& p) {
        p.line = lineno;
        if (!integer(t[0], "a family number (0 to 999999)", 0, p.famno) ||
            !integer(t[1], "a person number (1 to 999999)", 1, p.id) ||
            !integer(t[2], "a father number (0 for a founder)", 0, p.father) ||
            !integer(t[3], "a mother number (0 for a founder)", 0, p.mother))
            return false;
        if (t[4].text == "m") p.sex = 1;
        else if (t[4].text == "f") p.sex = 2;
        else return failed(t[4].column, "expected the sex m or f, found \"" + std::string(t[4].text) + "\"");
        if (t[5].text == "1") p.twin = 1;
        else if (t[5].text == "2") p.twin = 2;
        else return failed(t[5].column, "expected the twin code 1 or 2, found \"" + std::string(t[5].text) + "\"");
        const text_token& tr = t[6];
        p.trait_text = std::string(tr.text);
        const bool letter = tr.text == "n" || tr.text == "y";
        if (script.trait == trait_kind::affection) {
            if (!letter)
                return failed(tr.column, "the trait \"" + p.trait_text + "\" is not n or y, as \"set locus trait aff\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            p.trait = tr.text == "n" ? 1 : 2;
        } else {
            if (letter)
                return failed(tr.column, "the trait \"" + p.trait_text + "\" is not a number, as \"set locus trait qua\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            if (!read_whole_real(tr.text, p.trait) || !(p.trait - p.trait == 0))
                return failed(tr.column, "cannot read the trait value \"" + p.trait_text + "\"");
            const int classes = script.classes();
            if (classes > 2 && !(p.trait >= 1 && p.trait <= classes && p.trait == static_cast<int>(p.trait)))
                return failed(tr.column, "the class \"" + p.trait_text + "\" is not a whole number from 1 to " +
                                             std::to_string(classes) + ", as the " + std::to_string(classes) +
                                             " proportions of the summary in " + script.path +
                                             " declare: the pedigree file does not match its script");
        }
        for (int c = 0; c < out.ncols; ++c)
            for (int s = 0; s < 2; ++s) {
                const text_token& a = t[7 + 2 * c + s];
                int v;
                if (all_asterisks(a.text))
                    return failed(a.column, "allele of " + script.columns[c].name + " too wide for its field (\"" +
                                                std::string(a.text) + "\")");
                if (!read_whole_int(a.text, v) || v < 0)
                    return failed(a.column, "expected an allele number of " + script.columns[c].name + ", found \"" +
                                                std::string(a.text) + "\"");
                // The trait locus and the polygenes have alleles 1 and 2, and every person has them.
                if (script.columns[c].role != locus_role::marker && v != 1 && v != 2)
                    return failed(a.column, "allele " + std::string(a.text) + " of " + script.columns[c].name +
                                                (script.columns[c].role == locus_role::trait_locus ? ", the trait locus"
                                                                                                  : ", a polygene") +
                                                ", is not 1 or 2: the pedigree file does not match its script");
                if (v > most_marker_alleles)
                    return failed(a.column, "allele " + std::string(a.text) + " of " + script.columns[c].name +
                                                " is above " + std::to_string(most_marker_alleles) +
                                                ", the most alleles a marker has");
                out.alleles.push_back(v);
            }
        return true;
    }

    // The persons of the last family: numbers, parents, sexes of parents, the MZ pair.
    bool close_family(family_record& f) {
        std::map<int, int> index_of;
        for (int i = f.first; i < f.first + f.count; ++i) {
            person_record& p = out.persons[i];
            if (!index_of.emplace(p.id, i).second)
                return failed_at(f, i, 1, "person " + std::to_string(p.id) + " appears twice in family " +
                                           std::to_string(f.famno));
        }
        std::vector<int> twins;
        for (int i = f.first; i < f.first + f.count; ++i) {
            person_record& p = out.persons[i];
            if ((p.father == 0) != (p.mother == 0))
                return failed_at(f, i, p.father == 0 ? 2 : 3,
                                 "a person has either both parents in the family or none (founder)");
            if (p.twin == 2) twins.push_back(i);
            if (p.father == 0) {
                ++f.founders;
                continue;
            }
            auto fa = index_of.find(p.father);
            auto mo = index_of.find(p.mother);
            if (fa == index_of.end() || fa->second == i)
                return failed_at(f, i, 2, "father " + std::to_string(p.father) + " is not a person of family " +
                                            std::to_string(f.famno));
            if (mo == index_of.end() || mo->second == i)
                return failed_at(f, i, 3, "mother " + std::to_string(p.mother) + " is not a person of family " +
                                            std::to_string(f.famno));
            if (out.persons[fa->second].sex != 1)
                return failed_at(f, i, 2, "father " + std::to_string(p.father) + " is female");
            if (out.persons[mo->second].sex != 2)
                return failed_at(f, i, 3, "mother " + std::to_string(p.mother) + " is male");
            p.father_index = fa->second;
            p.mother_index = mo->second;
        }
        if (!twins.empty()) {
            const person_record& a = out.persons[twins[0]];
            if (twins.size() != 2)
                return failed_at(f, twins.back(), 5,
                                 std::to_string(twins.size()) +
                                     (twins.size() == 1 ? " person of family " : " persons of family ") +
                                     std::to_string(f.famno) + (twins.size() == 1 ? " has" : " have") +
                                     " twin code 2; an MZ pair is two");
            const person_record& b = out.persons[twins[1]];
            if (a.founder() || a.father != b.father || a.mother != b.mother || a.sex != b.sex)
                return failed_at(f, twins[1], 5, "the two persons with twin code 2 in family " + std::to_string(f.famno) +
                                            " are not children of one couple with one sex");
            f.mz_first = twins[0];
            f.mz_second = twins[1];
        }
        return true;
    }
};

}  // namespace

bool read_pedigree(std::istream& in, const std::string& name, const run_script& script, pedigree_data& out,
                   read_failure& fail) {
    out = pedigree_data();
    out.path = name;
    out.ncols = static_cast<int>(script.columns.size());
    const size_t fields = 7 + 2 * script.columns.size();
    line_reader r{name, script, out, fail, 0, {}};
    std::unordered_set<int> seen;
    std::string line;
    while (std::getline(in, line)) {
        ++r.lineno;
        std::vector<text_token> t = split_fields(line);
        if (t.empty()) continue;
        if (t.size() != fields) {
            const int column = t.size() > fields ? t[fields].column : static_cast<int>(trim_blanks(line).size()) + 1;
            return r.failed(column, std::to_string(t.size()) + " fields, but " + script.path + " declares " +
                                        std::to_string(fields) + " (7, then 2 for each of its " +
                                        std::to_string(script.columns.size()) +
                                        " loci): the pedigree file does not match its script");
        }
        person_record p;
        if (!r.person_line(t, p)) return false;
        if (out.families.empty() || out.families.back().famno != p.famno) {
            if (!out.families.empty() && !r.close_family(out.families.back())) return false;
            if (!seen.insert(p.famno).second)
                return r.failed(1, "family " + std::to_string(p.famno) + " appears again after other families");
            r.columns.clear();
            family_record f;
            f.famno = p.famno;
            f.first = static_cast<int>(out.persons.size());
            out.families.push_back(f);
        }
        if (out.families.back().count >= most_family_persons)
            return r.failed(t[1].column, "family " + std::to_string(p.famno) + " has more than " +
                                             std::to_string(most_family_persons) + " persons");
        r.columns.push_back({t[0].column, t[1].column, t[2].column, t[3].column, t[4].column, t[5].column,
                             t[6].column});
        out.families.back().count++;
        out.persons.push_back(std::move(p));
    }
    if (in.bad()) {
        fail = {name, r.lineno + 1, 0, std::string("cannot be read (") + std::strerror(errno != 0 ? errno : EIO) + ")"};
        return false;
    }
    if (!out.families.empty() && !r.close_family(out.families.back())) return false;
    return true;
}

}  // namespace kr
