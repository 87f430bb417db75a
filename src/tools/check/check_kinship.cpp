// The rows of a shape run: each family against its shape, each kind of relatives against kinship.
#include "tools/check/check_kinship.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/check/check_row_makers.h"

namespace kr {

namespace {

// Compares the families of a file with the shapes they were meant to have, and the trait
// correlation of relatives with the value their kinship gives. A first reading checks each
// family's structure and creates the groups its pairs fall into; later readings add centred trait
// values to the sums of those groups, and the row makers turn counts and sums into table rows. The
// kinship_check carries the state between these steps, so kinship_begin must come first and
// kinship_first_family before kinship_family. Both readings take their pairs from one cache keyed
// by family structure and group them by the same function, so a pair finds its group again.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Pairs of one generation are entered both ways; a mixed pair of an X-linked run, the male first,
// and lineal and other pairs, the first in the file first, once.
bool entered_twice(const kin_group& g) {
    // Outside X-linked runs group_of leaves both sexes 0, so this test never fires there and the
    // kind alone decides.
    if (g.sex_a != g.sex_b) return false;
    switch (g.kind) {
        case relationship::parent_offspring:
        case relationship::grandparent:
        case relationship::avuncular:
        case relationship::other: return false;
        default: return true;
    }
}

// Four significant digits keep small coefficients readable: 0.0625 stays 0.0625, where two
// decimals would print 0.06.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

// Relies on group_of having put the male of a mixed pair first; a female-male order would fall
// through to the last line and be named wrongly.
const char* sexes(int a, int b) {
    if (a == 1 && b == 1) return "male-male";
    if (a == 1) return "male-female";
    return "female-female";
}

// The rows' order of the relationships.
constexpr relationship row_order[] = {
    relationship::parent_offspring, relationship::siblings, relationship::mz, relationship::dz,
    relationship::half_sibs, relationship::grandparent, relationship::avuncular, relationship::cousins,
    relationship::spouses, relationship::other};

}  // namespace

// Builds the covariance term by term from the kinship coefficients and divides by the trait's
// spread. For autosomal full sibs, phi and delta7 are both 1/4: with va + vadd = 60, vdom = 0, a
// shared household with vc = 10 and total = 100, the result is (0.5 * 60 + 10) / 100 = 0.4.
double kin_correlation(const trait_expectations& e, const kin_group& g, bool xlinked) {
    if (g.inbred) return not_a_number;
    const double c = g.household ? e.vc : 0.0;
    if (!xlinked) return (2 * g.phi * (e.va + e.vadd) + g.delta7 * e.vdom + c) / e.total;
    // The X terms need the allele frequency and the genotype means, so without a known trait locus
    // there is no value to expect.
    if (!e.qtl_known) return not_a_number;
    // On the X, a female's value is alpha per allele 2 plus a dominance deviation, a male's
    // mu11 or mu22: beta = mu22 - mu11 per allele 2, his one copy.
    const double p = e.p, q = 1 - e.p;
    // The mean effect of changing one allele 1 into allele 2: the other allele is 1 with chance p
    // (mu11 to mu12) and 2 with chance q (mu12 to mu22). Means 0, 1, 2 give alpha = 1 and beta =
    // 2.
    const double alpha = p * (e.mu[1] - e.mu[0]) + q * (e.mu[2] - e.mu[1]);
    const double beta = e.mu[2] - e.mu[0];
    const double female = e.va + e.qtl_var + e.vc + e.ve, male = e.va + e.male_var + e.vc + e.ve;
    // The polygenes (va) are shared by the autosomal phi even in an X-linked run; only the trait
    // locus, added below, goes by phi_x and the sexes.
    double cov = 2 * g.phi * e.va + c, va = female, vb = female;
    if (g.sex_a == 2 && g.sex_b == 2) {
        // Two females have two copies each, which gives the usual additive and dominance terms,
        // taken with the X coefficients.
        cov += 2 * g.phi_x * 2 * p * q * alpha * alpha + g.delta7_x * e.vdom;
    } else if (g.sex_b == 2) {
        // A male has one copy and a female two, so the copies shared by descent number 2 phi_x on
        // average, each worth p q alpha beta. The male is person a, hence va alone changes.
        cov += 2 * p * q * alpha * beta * g.phi_x;
        va = male;
    } else {
        // One copy each, so phi_x is itself the chance that the two are the same by descent.
        // Brothers have phi_x = 1/2: with p = q = 0.5 and beta = 2 the locus adds 0.25 * 4 * 0.5 =
        // 0.5. A father and son with phi_x = 0 get nothing from it.
        cov += p * q * beta * beta * g.phi_x;
        va = vb = male;
    }
    // The geometric mean of the variances matters for a mixed pair, whose male and female
    // variances may differ.
    return cov / std::sqrt(va * vb);
}

void kinship_begin(kinship_check& k, const std::vector<record_shape>& shapes, bool xlinked,
                   const carrier_chances& carriers) {
    // Starting from a fresh object drops the groups, counts and cached pairs of an earlier run, so
    // it must precede the assignments below.
    k = kinship_check();
    k.shapes = shapes;
    k.xlinked = xlinked;
    k.carriers = carriers;
    // -1 marks a shape with no family met yet; 0 could not serve, being a possible count.
    k.founders.assign(shapes.size(), -1);
    k.parents.assign(shapes.size(), {});
}

namespace {

// The family's structure (parents, sexes on the X, zygotes, DZ pairs, households) and its pairs,
// worked out once for each structure met.
const std::vector<kin_pair>& pairs_of_family(kinship_check& k, const pedigree_data& ped, const family_record& f,
                                             int shape) {
    // The shape's twin and household arrays are indexed by person, so they are used only when the
    // family has as many persons as the shape. Otherwise those fields of the key are 0 and the
    // pairs follow from the parents alone.
    const record_shape* s = shape >= 0 && k.shapes[size_t(shape)].persons() == f.count ? &k.shapes[size_t(shape)]
                                                                                        : nullptr;
    std::vector<int>& key = k.structure;
    key.assign(1, s && s->households ? 1 : 0);
    for (int i = 0; i < f.count; ++i) {
        const person_record& p = ped.persons[size_t(f.first + i)];
        // Parent indices run over the whole file; taken from the family's first person they become
        // equal for families of equal structure. With f.first = 10, a father at 10 is written as
        // 0.
        key.push_back(p.father_index < 0 ? -1 : p.father_index - f.first);
        key.push_back(p.mother_index < 0 ? -1 : p.mother_index - f.first);
        // Sex enters the key only on the X, so autosomal families that differ just in sexes share
        // one entry.
        key.push_back(k.xlinked ? p.sex : 0);
        key.push_back(s ? s->zygote[size_t(i)] : 0);
        key.push_back(s ? s->dz[size_t(i)] : 0);
        key.push_back(s ? s->household[size_t(i)] : 0);
    }
    auto found = k.pairs_of.find(key);
    if (found != k.pairs_of.end()) return found->second;
    std::vector<kin_person> persons(size_t(f.count));
    for (int i = 0; i < f.count; ++i) {
        const int* x = key.data() + 1 + 6 * i;
        // The six fields must stay in the order in which they were pushed above, with the stride
        // of 6 and the offset of 1 for the household flag.
        persons[size_t(i)] = {x[0], x[1], x[2], x[3], x[4], x[5]};
    }
    kinship_table t;
    std::string why;
    std::vector<kin_pair> pairs;
    // If the kinships cannot be worked out the list stays empty, and it is cached as such: the
    // family then adds no pairs.
    if (kinship_of(persons, t, why)) kin_pairs(t, key[0] != 0, pairs);
    // Structures differ family by family where sexes are drawn (X-linked): the memory stays bounded.
    if (k.pairs_of.size() >= kinship_check::structures_kept) k.pairs_of.clear();
    return k.pairs_of.emplace(key, std::move(pairs)).first->second;
}

// Builds the map key of a pair. The caller must exchange the two trait values when swap comes back
// true, or male and female values would mix within one side of the sums.
kin_group group_of(const kinship_check& k, const pedigree_data& ped, const family_record& f, const kin_pair& q,
                   bool& swap) {
    kin_group g;
    g.kind = q.kind;
    g.phi = q.phi;
    g.delta7 = q.delta7;
    g.household = q.household;
    g.inbred = q.inbred;
    swap = false;
    if (k.xlinked) {
        g.phi_x = q.phi_x;
        g.sex_a = ped.persons[size_t(f.first + q.a)].sex;
        g.sex_b = ped.persons[size_t(f.first + q.b)].sex;
        if (g.sex_a == 2 && g.sex_b == 1) {
            std::swap(g.sex_a, g.sex_b);
            swap = true;
        }
        // Zeroed when a male is in the pair, so that a coefficient kin_correlation does not use
        // there cannot split a group.
        g.delta7_x = g.sex_a == 2 && g.sex_b == 2 ? q.delta7_x : 0.0;
    }
    return g;
}

}  // namespace

void kinship_first_family(kinship_check& k, const pedigree_data& ped, const family_record& f) {
    const int s = shape_of_family(k.shapes, f.famno);
    auto unlike = [&](const std::string& why) {
        // Keeps only the first message, which works because each caller calls it before raising
        // its counter.
        if (k.unlike + k.beyond == 0) k.first_unlike = "family " + std::to_string(f.famno) + " " + why;
    };
    if (s < 0) {
        unlike("lies beyond the families of the shapes");
        ++k.beyond;
        return;
    }
    const record_shape& shape = k.shapes[size_t(s)];
    if (shape.persons() != f.count) {
        unlike("has " + std::to_string(f.count) + " persons, its shape " + shape.name + " " +
               std::to_string(shape.persons()));
        ++k.unlike;
    } else {
        std::vector<int> parents;
        bool twins_as_shape = true;
        for (int i = 0; i < f.count; ++i) {
            const person_record& p = ped.persons[size_t(f.first + i)];
            parents.push_back(p.father_index < 0 ? -1 : p.father_index - f.first);
            parents.push_back(p.mother_index < 0 ? -1 : p.mother_index - f.first);
            if ((p.twin == 2) != (shape.zygote[size_t(i)] != 0)) twins_as_shape = false;
        }
        // The first family with the right number of persons sets the founders and parents that
        // later families of the shape are held to.
        if (k.founders[size_t(s)] < 0) {
            k.founders[size_t(s)] = f.founders;
            k.parents[size_t(s)] = parents;
        }
        if (!twins_as_shape) {
            unlike("has twin codes other than its shape's MZ members");
            // The else makes a family with both faults count once.
            ++k.unlike;
        } else if (parents != k.parents[size_t(s)]) {
            unlike("has parents other than the first family of its shape " + shape.name);
            ++k.unlike;
        }
    }
    // Counted from the shape, not from the family's twin codes, since it is the expected side of
    // the MZ families row.
    if (std::find_if(shape.zygote.begin(), shape.zygote.end(), [](int z) { return z != 0; }) != shape.zygote.end())
        ++k.shape_mz_families;
    // The family's groups, and for each the chance that a founder from whom a pair of it descends
    // carries a rare trait-locus genotype (the pair's covariance then rests on that founder).
    std::vector<std::pair<kinship_check::group_sums*, std::vector<bool>>> met;
    for (const kin_pair& q : pairs_of_family(k, ped, f, s)) {
        bool swap = false;
        const kin_group g = group_of(k, ped, f, q, swap);
        auto at = k.groups.find(g);
        if (at == k.groups.end()) {
            at = k.groups.emplace(g, kinship_check::group_sums()).first;
            start_sums(at->second.pairs, 6);
        }
        // Groups are recognised by address, which is sound because a std::map does not move its
        // entries when others are added.
        auto m = std::find_if(met.begin(), met.end(), [&](const auto& x) { return x.first == &at->second; });
        if (m == met.end()) m = met.insert(met.end(), {&at->second, std::vector<bool>(size_t(f.count), false)});
        for (int c : q.common) m->second[size_t(c)] = true;
    }
    for (auto& [sums, founders] : met) {
        // The chance that at least one marked founder is a carrier, taking founders as
        // independent: two with chance 0.1 each give 1 - 0.9 * 0.9 = 0.19. Marking founders per
        // group first keeps one shared by several pairs from counting twice.
        double none_carries = 1;
        for (int i = 0; i < f.count; ++i)
            if (founders[size_t(i)]) none_carries *= 1 - k.carriers.by_sex[ped.persons[size_t(f.first + i)].sex];
        sums->carrier_families += 1 - none_carries;
    }
}

// The pointers lead into the map's entries and stay good through the later readings, because
// kinship_family adds no groups.
std::vector<family_sums*> kinship_sums(kinship_check& k) {
    std::vector<family_sums*> all;
    for (auto& [g, s] : k.groups) all.push_back(&s.pairs);
    return all;
}

void kinship_family(kinship_check& k, const pedigree_data& ped, const family_record& f, double centre) {
    const int s = shape_of_family(k.shapes, f.famno);
    if (s < 0) return;
    std::vector<family_sums*> touched;
    for (const kin_pair& q : pairs_of_family(k, ped, f, s)) {
        bool swap = false;
        const kin_group g = group_of(k, ped, f, q, swap);
        auto at = k.groups.find(g);
        if (at == k.groups.end()) continue;  // not met in the first reading: the file changed
        const double x = ped.persons[size_t(f.first + q.a)].trait - centre;
        const double y = ped.persons[size_t(f.first + q.b)].trait - centre;
        family_sums& sums = at->second.pairs;
        // The male's value goes first in a mixed pair, matching the order of sexes in the group.
        if (swap) add_pair(sums, y, x);
        else add_pair(sums, x, y);
        // Neither member of such a pair has a natural first place, so entering both orders makes
        // the result independent of their order in the file.
        if (entered_twice(g)) add_pair(sums, y, x);
        touched.push_back(&sums);
    }
    for (family_sums* t : touched) end_family(*t);
}

// Needs the first reading finished, since the founders per shape and the unlike counts come from
// it. Observed numbers are summed over the families given, expected ones over their shapes.
void shape_count_rows(const kinship_check& k, const pedigree_data& families, std::vector<check_row>& rows) {
    auto exact_count = [&](const std::string& name, double observed, double expected, const std::string& note) {
        check_row r = count_row(name, observed, note);
        r.expected = expected;
        r.exact = true;
        rows.push_back(r);
    };
    double persons = 0, founders = 0, expected_persons = 0, expected_founders = 0, mz = 0;
    bool founders_known = true;
    for (const family_record& f : families.families) {
        persons += f.count;
        founders += f.founders;
        if (f.mz()) ++mz;
        const int s = shape_of_family(k.shapes, f.famno);
        // A family beyond the shapes is already in the observed sums but adds nothing to the
        // expected ones, so the persons row shows it too.
        if (s < 0) continue;
        expected_persons += k.shapes[size_t(s)].persons();
        // The -1 still goes into the sum on the next line, but the flag makes the rows below use
        // NaN in its place.
        if (k.founders[size_t(s)] < 0) founders_known = false;
        expected_founders += k.founders[size_t(s)];
    }
    check_row fams = count_row("families", double(families.families.size()));
    if (families.families.empty()) {
        fams.flagged = true;
        fams.note = "the file holds no families";
    }
    rows.push_back(fams);
    std::string names;
    for (const record_shape& s : k.shapes) names += (names.empty() ? "" : ", ") + s.name + " " + std::to_string(s.count);
    exact_count("persons", persons, expected_persons, "the shapes of the run record: " + names);
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    exact_count("founders", founders, founders_known ? expected_founders : unknown, "each shape's as in its first family");
    exact_count("children", persons - founders, founders_known ? expected_persons - expected_founders : unknown,
                "each shape's as in its first family");
    exact_count("MZ families", mz, double(k.shape_mz_families), "families of shapes with MZ members");
    exact_count("families unlike their shape", double(k.unlike + k.beyond), 0,
                k.first_unlike.empty() ? "persons, parents and MZ members as each shape's" : k.first_unlike);
}

void kinship_correlation_rows(const kinship_check& k, std::vector<check_row>& rows,
                              const std::function<expected_range(const kin_group&)>& expect,
                              const std::string& no_expected,
                              const std::function<void(check_row&, const kin_group&, double)>& guard) {
    for (relationship kind : row_order) {
        std::vector<const std::pair<const kin_group, kinship_check::group_sums>*> of;
        for (const auto& g : k.groups)
            if (g.first.kind == kind) of.push_back(&g);
        if (of.empty()) continue;
        // Compares each group with the first of its kind. A name gets a coefficient, sex or
        // household only where that tells rows of the kind apart; the note gives the coefficients
        // regardless.
        auto varies = [&](auto field) {
            for (const auto* g : of)
                if (field(g->first) != field(of[0]->first)) return true;
            return false;
        };
        const bool by_kin = varies([](const kin_group& g) { return std::make_pair(g.phi, g.delta7); });
        const bool by_kin_x = varies([](const kin_group& g) { return std::make_pair(g.phi_x, g.delta7_x); });
        const bool by_home = varies([](const kin_group& g) { return g.household; });
        const bool by_inbred = varies([](const kin_group& g) { return g.inbred; });
        const bool by_sex = varies([](const kin_group& g) { return std::make_pair(g.sex_a, g.sex_b); });
        for (const auto* entry : of) {
            const kin_group& g = entry->first;
            std::string name = std::string("correlation, ") + relationship_name(kind);
            if (by_kin) name += ", 2phi " + number(2 * g.phi) + (g.delta7 > 0 ? " D7 " + number(g.delta7) : "");
            if (by_kin_x) name += ", X 2phi " + number(2 * g.phi_x) + (g.delta7_x > 0 ? " D7 " + number(g.delta7_x) : "");
            if (by_sex) name += std::string(", ") + sexes(g.sex_a, g.sex_b);
            if (by_home) name += g.household ? ", one household" : ", apart";
            if (by_inbred && g.inbred) name += ", inbred";
            const estimate e = jackknife(entry->second.pairs, correlation_of);
            // Undoes the double entry for the note: 200 entries of same-sex sibs are 100 pairs.
            const double pairs = entered_twice(g) ? e.count / 2 : e.count;
            std::string note = plural(pairs, "pair", "pairs") + "; 2phi " + number(2 * g.phi) + ", Delta7 " +
                               number(g.delta7);
            if (k.xlinked) note += ", X 2phi " + number(2 * g.phi_x) + (g.sex_a == 2 ? ", X Delta7 " + number(g.delta7_x) : "");
            note += g.household ? ", one household" : ", apart";
            // Stays in force for inbred groups, when a reason for having no expectation is given,
            // and when no family contributed.
            expected_range r = unknown_expectation;
            if (g.inbred) note += "; inbred: observed only";
            else if (!no_expected.empty()) note += "; " + no_expected;
            else if (e.families > 0) r = expect(g);
            check_row row = estimate_row(name, e, r);
            row.fisher_se = jackknife(entry->second.pairs, fisher_correlation_of).se;
            row.note = note;
            // Runs after the note and standard error are set and before the row is copied into the
            // table, so its changes are kept.
            guard(row, g, entry->second.carrier_families);
            rows.push_back(row);
        }
    }
}

}  // namespace kr
