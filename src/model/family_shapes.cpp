// The shape file of `read families`: `shape NAME COUNT` lines, each followed by its person lines,
// `#` comments; every shape checked whole (parents, sexes, twins) before the set is kept.
#include "model/family_shapes.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "text/capacities.h"
#include "text/number_words.h"
#include "text/streams.h"

namespace kr {

namespace {

// A whole number of the word, from 0 to `most`; false otherwise.
bool whole_number(std::string_view w, int64_t most, int64_t& v) { return kr::whole_number(w, 0, most, v); }

// The number after a one-letter prefix (`m3`, `h12`), at least 1.
bool numbered(std::string_view w, char prefix, int32_t& v) {
    int64_t x = 0;
    if (w.size() < 2 || w[0] != prefix || !whole_number(w.substr(1), 999999, x) || x < 1) return false;
    v = int32_t(x);
    return true;
}

std::vector<std::string_view> words_of(std::string_view line) {
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > b) w.push_back(line.substr(b, i - b));
    }
    return w;
}

struct parse_state {
    std::string_view file;
    std::string error;
    bool fail(int line, const std::string& why) {
        error = "ERROR: " + std::string(file) + ", line " + std::to_string(line) + ": " + why + ".";
        return false;
    }
};

// The person line's words after the number: parents, sex, and the optional twins, proband and
// household words, in that order.
bool person_of(parse_state& ps, int line, const std::vector<std::string_view>& w, shape_line& x) {
    if (w.size() < 4) return ps.fail(line, "a person needs its father, mother and sex");
    int64_t fa = 0, mo = 0;
    if (!whole_number(w[1], max_shape_persons * 10, fa) || !whole_number(w[2], max_shape_persons * 10, mo))
        return ps.fail(line, "parents are person numbers, or 0 for a founder");
    if ((fa == 0) != (mo == 0)) return ps.fail(line, "a person has both parents in the shape or neither");
    x.father = int32_t(fa);
    x.mother = int32_t(mo);
    if (w[3] != "m" && w[3] != "f" && w[3] != "?") return ps.fail(line, "sex is m, f or ?");
    x.sex = w[3][0];
    int stage = 0;   // the next optional word: 0 twins, 1 proband, 2 household
    for (size_t k = 4; k < w.size(); ++k) {
        const std::string_view v = w[k];
        if (stage == 0 && (v == "0" || numbered(v, 'm', x.mz) || numbered(v, 'd', x.dz))) {
            stage = 1;
        } else if (stage <= 1 && (v == "p" || v == "-")) {
            x.proband = v == "p";
            stage = 2;
        } else if (stage <= 2 && numbered(v, 'h', x.household)) {
            stage = 3;
        } else {
            return ps.fail(line, "after the sex come twins (0, mN or dN), proband (p or -) and household (hN), in "
                                 "this order, each at most once");
        }
    }
    return true;
}

// Whether person p is among the ancestors of person a (parents' numbers as given, which may
// point anywhere in the shape).
bool has_ancestor(const file_shape& s, int a, int p) {
    std::vector<int> stack{a};
    std::vector<char> seen(s.person.size(), 0);
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        if (x == p) return true;
        if (x < 1 || x >= int(s.person.size()) || seen[size_t(x)]) continue;
        seen[size_t(x)] = 1;
        stack.push_back(s.person[size_t(x)].father);
        stack.push_back(s.person[size_t(x)].mother);
    }
    return false;
}

// A shape's persons checked together: parents in the shape, before their children and of their
// sex; twins with parents, of one pair of parents and (MZ) one sex.
bool check_shape(parse_state& ps, file_shape& s, int nall) {
    const int n = int(s.person.size()) - 1;
    if (n < 1) return ps.fail(s.line, "shape " + s.name + " has no persons");
    s.founders = 0;
    for (int p = 1; p <= n; ++p) {
        const shape_line& x = s.person[size_t(p)];
        if (x.father == 0) {
            ++s.founders;
            if (x.mz != 0 || x.dz != 0) return ps.fail(x.line, "twins need their parents in the shape");
            continue;
        }
        const std::string who = "person " + std::to_string(p);
        for (int k = 0; k < 2; ++k) {
            const int q = k == 0 ? x.father : x.mother;
            const char* role = k == 0 ? "father " : "mother ";
            if (q > n) return ps.fail(x.line, "the " + std::string(role) + std::to_string(q) + " of " + who +
                                                  " is not in the shape");
            if (q == p || has_ancestor(s, q, p))
                return ps.fail(x.line, who + " is among its own ancestors (a cycle through " + role +
                                           std::to_string(q) + ")");
            if (q > p) return ps.fail(x.line, "the " + std::string(role) + std::to_string(q) + " of " + who +
                                                  " comes after " + who + " (parents come first)");
            const char sex = s.person[size_t(q)].sex;
            if (k == 0 && sex != 'm') return ps.fail(x.line, "the father " + std::to_string(q) + " of " + who +
                                                                 " is not male (m)");
            if (k == 1 && sex != 'f') return ps.fail(x.line, "the mother " + std::to_string(q) + " of " + who +
                                                                 " is not female (f)");
        }
        if (x.proband) s.probands_marked = true;
        if (x.household != 0) s.households = true;
    }
    for (int p = 1; p <= n; ++p) {
        const shape_line& x = s.person[size_t(p)];
        if (x.father == 0 && x.proband) s.probands_marked = true;
        if (x.father == 0 && x.household != 0) s.households = true;
    }
    // Twins: each group's members against its first.
    for (int kind = 0; kind < 2; ++kind) {
        std::map<int32_t, std::vector<int>> groups;
        for (int p = 1; p <= n; ++p) {
            const int32_t g = kind == 0 ? s.person[size_t(p)].mz : s.person[size_t(p)].dz;
            if (g != 0) groups[g].push_back(p);
        }
        const std::string what = kind == 0 ? "MZ zygote m" : "DZ pair d";
        for (const auto& [g, members] : groups) {
            const shape_line& first = s.person[size_t(members[0])];
            if (members.size() < 2) return ps.fail(first.line, what + std::to_string(g) + " has one member");
            for (size_t k = 1; k < members.size(); ++k) {
                const shape_line& x = s.person[size_t(members[k])];
                if (x.father != first.father || x.mother != first.mother)
                    return ps.fail(x.line, what + std::to_string(g) + " has members of different parents");
                if (kind == 0 && x.sex != first.sex)
                    return ps.fail(x.line, what + std::to_string(g) + " has members of different sexes");
            }
        }
    }
    if (nall == 0 && s.founders > max_perfect_founders)
        return ps.fail(s.line, "shape " + s.name + " has " + std::to_string(s.founders) + " founders, more than " +
                                   std::to_string(max_perfect_founders) +
                                   " with perfect markers (their alleles would not fit two digits)");
    return true;
}

}  // namespace

bool parse_family_shapes(std::string_view text, std::string_view file, int nall, family_shape_set& out,
                         std::string& error) {
    parse_state ps;
    ps.file = file;
    family_shape_set set;
    set.file = std::string(file);
    int line = 0;
    bool ok = true;
    size_t at = 0;
    while (ok && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        const std::vector<std::string_view> w = words_of(l);
        if (w.empty()) continue;
        if (w[0] == "shape") {
            if (!set.shapes.empty() && !check_shape(ps, set.shapes.back(), nall)) {
                ok = false;
                break;
            }
            int64_t count = 0;
            if (w.size() != 3) {
                ok = ps.fail(line, "a shape line is: shape NAME COUNT");
                break;
            }
            if (!whole_number(w[2], max_families, count) || count < 1) {
                ok = ps.fail(line, "the count of families is a whole number from 1 to " + std::to_string(max_families));
                break;
            }
            for (const file_shape& s : set.shapes)
                if (s.name == w[1]) {
                    ok = ps.fail(line, "shape " + std::string(w[1]) + " is named twice");
                    break;
                }
            if (!ok) break;
            set.families += count;
            if (set.families > max_families) {
                ok = ps.fail(line, "more than " + std::to_string(max_families) + " families in all");
                break;
            }
            file_shape s;
            s.name = std::string(w[1]);
            s.count = int32_t(count);
            s.line = line;
            s.person.resize(1);
            set.shapes.push_back(std::move(s));
            continue;
        }
        if (set.shapes.empty()) {
            ok = ps.fail(line, "a shape begins with: shape NAME COUNT");
            break;
        }
        file_shape& s = set.shapes.back();
        const int expected = int(s.person.size());
        int64_t number = 0;
        if (!whole_number(w[0], max_shape_persons * 10, number) || number != expected) {
            ok = ps.fail(line, expected > max_shape_persons
                                   ? "more than " + std::to_string(max_shape_persons) + " persons in one family"
                                   : "person " + std::to_string(expected) + " expected (persons are numbered 1, 2, ...)");
            break;
        }
        if (expected > max_shape_persons) {
            ok = ps.fail(line, "more than " + std::to_string(max_shape_persons) + " persons in one family");
            break;
        }
        shape_line x;
        x.line = line;
        if (!person_of(ps, line, w, x)) {
            ok = false;
            break;
        }
        s.person.push_back(x);
    }
    if (ok && set.shapes.empty()) {
        ps.error = "ERROR: " + std::string(file) + " holds no shape.";
        ok = false;
    }
    if (ok) ok = check_shape(ps, set.shapes.back(), nall);
    if (!ok) {
        error = ps.error;
        return false;
    }
    out = std::move(set);
    return true;
}

bool read_text_file(std::string_view file, std::string& text) {
    std::ifstream in{std::string(file), std::ios::binary};
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return false;
    text = s.str();
    return true;
}

std::vector<int32_t> written_order(const file_shape& s) {
    const int n = int(s.person.size()) - 1;
    std::vector<int32_t> order(1, 0);
    for (int pass = 0; pass < 2; ++pass)
        for (int q = 1; q <= n; ++q)
            if ((s.person[size_t(q)].father == 0) == (pass == 0)) order.push_back(q);
    return order;
}

std::string shapes_record_text(const family_shape_set& set) {
    std::string t = std::to_string(set.shapes.size());
    for (const file_shape& s : set.shapes) {
        const std::vector<int32_t> order = written_order(s);
        t += " " + s.name + " " + std::to_string(s.count) + " " + std::to_string(order.size() - 1);
        for (size_t k = 1; k < order.size(); ++k) {
            const shape_line& x = s.person[size_t(order[k])];
            const bool proband = s.probands_marked ? x.proband : x.father != 0;
            t += " " + std::to_string(x.mz) + " " + std::to_string(x.dz) + " " + std::to_string(x.household) +
                 (proband ? " 1" : " 0");
        }
    }
    return t;
}

bool shapes_record_text_valid(std::string_view values, std::string& why) {
    const std::vector<std::string_view> w = words_of(values);
    int64_t shapes = 0;
    size_t at = 0;
    auto number = [&](int64_t most, int64_t& v) { return at < w.size() && whole_number(w[at++], most, v); };
    bool ok = number(max_families, shapes);
    for (int64_t k = 0; ok && k < shapes; ++k) {
        int64_t count = 0, persons = 0, v = 0;
        ok = ++at <= w.size() && number(max_families, count) && number(max_shape_persons, persons);
        for (int64_t q = 0; ok && q < 4 * persons; ++q) ok = number(999999, v);
    }
    if (ok && at == w.size()) return true;
    why = "not a count of shapes, each a name, a count, persons and four numbers a person";
    return false;
}

std::string family_shapes_refusal(const family_shape_set& s, int nall) {
    if (nall != 0) return {};
    for (const file_shape& x : s.shapes)
        if (x.founders > max_perfect_founders)
            return "ERROR: shape " + x.name + " of " + s.file + " has " + std::to_string(x.founders) +
                   " founders, more than " + std::to_string(max_perfect_founders) + " with perfect markers.";
    return {};
}

void read_families(model_settings& m, std::string_view file) {
    std::string text, error;
    if (file.empty() || !file_readable(file) || !read_text_file(file, text)) {
        write_with_layout(stream_console, "(3a)", {"ERROR:  Unable to open \"", file, "\"."});
        return;
    }
    // Kept for the run: settings copied before a later read still name theirs.
    static std::vector<std::unique_ptr<family_shape_set>> kept;
    auto set = std::make_unique<family_shape_set>();
    if (!parse_family_shapes(text, file, m.alleles.nall, *set, error)) {
        write_with_layout(stream_console, "(a)", {std::string_view(error)});
        return;
    }
    kept.push_back(std::move(set));
    m.shapes = kept.back().get();
    const std::string line = "Families from \"" + std::string(file) + "\": " + std::to_string(m.shapes->shapes.size()) +
                             (m.shapes->shapes.size() == 1 ? " shape, " : " shapes, ") +
                             std::to_string(m.shapes->families) + (m.shapes->families == 1 ? " family." : " families.");
    write_with_layout(stream_console, "(a)", {std::string_view(line)});
}

}  // namespace kr
