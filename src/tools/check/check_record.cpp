// The run record in kinroll-check: the exact model, the selection rule, the counts, the checksum.
#include "tools/check/check_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/missing.h"

namespace kr {

namespace {

// Brings a run record into a check in two stages. Before the rows are made, the record's values
// replace the rounded ones of the script's summary and set the options. Afterwards record_rows
// looks up finished count rows by name, gives them exact expected values and judges them again,
// then inserts rows for the record and the checksum. The two stages share the mismatch text, which
// take_record_summary writes and record_rows reports.
bool finite(double v) { return v - v == 0; }

// Seventeen significant digits identify a double uniquely, so a mismatch that three decimals would
// hide can be read in the message.
std::string g17(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string shown(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The pointer goes into the vector and is valid only until rows are inserted, so record_rows does
// its inserting last.
check_row* row_named(std::vector<check_row>& rows, const std::string& name) {
    for (check_row& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

void add_note(check_row& r, const std::string& note) { r.note += (r.note.empty() ? "" : "; ") + note; }

// An exact count of the record's.
void expect_exactly(check_row* r, double expected, const std::string& note) {
    // A table need not hold every named row; an absent one is passed over.
    if (!r) return;
    r->expected = expected;
    r->exact = true;
    if (!note.empty()) add_note(*r, note);
    // The row was judged before it had this expected value, so its status is set anew: ok when
    // equal, otherwise CHECK. A flagged row stays at CHECK even if the numbers agree.
    finish_row(*r);
}

// The counts of today's kinds of family against the record: MZ and half-sib families, and every
// family with the record's number of children, and 2 founders, or 3 with a half sib.
void today_counts(std::vector<check_row>& rows, const run_record& r, const pedigree_data& ped) {
    const run_facts& f = r.facts;
    const model_settings& m = r.settings;
    const double in_file = double(ped.families.size());
    expect_exactly(row_named(rows, "MZ families"), double(f.mz_written), "");
    expect_exactly(row_named(rows, "half-sib families"), double(f.halfsib_written), "");

    long hs = 0;
    const family_record* odd = nullptr;
    for (const family_record& fam : ped.families) {
        if (fam.halfsib()) ++hs;
        if (fam.count - fam.founders != m.nsibs && !odd) odd = &fam;
    }
    // Each family has two founders and a half-sib family one more: 100 families, 30 of them with
    // half sibs, give 230. With 3 children each, the persons below come to 5 * 100 + 30 = 530.
    expect_exactly(row_named(rows, "founders"), 2 * in_file + double(hs), "");
    expect_exactly(row_named(rows, "persons"), (2.0 + m.nsibs) * in_file + double(hs), "");
    if (check_row* ch = row_named(rows, "children")) {
        // Flag and note are replaced, not added to: they were made against the file's most common
        // number of children, which misses a file whose families all share a number other than the
        // record's. The flag also catches totals that agree by chance, one family having a child
        // more and another a child less.
        ch->flagged = odd != nullptr;
        ch->note = std::to_string(m.nsibs) + " per family (run record)";
        if (odd)
            ch->note += ", but family " + std::to_string(odd->famno) + " has " + std::to_string(odd->count - odd->founders);
        expect_exactly(ch, double(m.nsibs) * in_file, "");
    }
}

}  // namespace

void take_record_summary(const run_record& r, model_summary& s, std::string& mismatch) {
    const model_settings& m = r.settings;
    mismatch.clear();
    // A value the script prints (to three decimals, or as asterisks: NaN) must be the record's to
    // within half a unit of its last decimal.
    auto take = [&](const char* label, double& value, double& half, double exact) {
        // Printed 0.333 with half unit 0.0005 agrees with 1/3, being 0.00033 off; 0.334 is 0.00067
        // off and does not. The small extra terms allow for rounding error right at the half unit.
        // The negated comparison below makes a NaN in the record a mismatch too.
        const double tolerance = half * (1 + 1e-9) + 1e-12 * std::max(1.0, std::fabs(exact));
        if (mismatch.empty() && finite(value) && !(std::fabs(value - exact) <= tolerance))
            mismatch = std::string(label) + " " + shown(value) + " in the script, " + g17(exact) + " in the run record";
        // The record's value is taken even after a mismatch, and a half width of zero leaves no
        // printed interval around it.
        value = exact;
        half = 0;
    };
    const bool quantitative = m.nclass == missing_int;
    // Zero classes stands for a quantitative trait; the prevalence form lists no proportions but
    // means two classes.
    const int classes = s.prevalence_form ? 2 : int(s.proportions.size());
    if (s.has_trait_line && (quantitative ? classes != 0 : classes != m.nclass) && mismatch.empty())
        mismatch = "the trait: " + (classes == 0 ? std::string("quantitative") : std::to_string(classes) + " classes") +
                   " in the script, " +
                   (quantitative ? std::string("quantitative") : std::to_string(m.nclass) + " classes") +
                   " in the run record";
    const double polygenic = m.nqtl > 0 ? m.va : 0.0;   // no polygenes: no polygenic part
    const double total = polygenic + m.vq + m.vc + m.ve;
    if (quantitative) {
        take("mean", s.mean, s.half.mean, m.mean);
        // The total holds VQ once. Males have twice that QTL variance, hence one more VQ in their
        // s.d.: a total of 1 with VQ 0.2 gives them a variance of 1.2.
        s.sd = std::sqrt(total);
        s.female_sd = std::sqrt(total);
        s.male_sd = std::sqrt(total + m.vq);
    } else if (m.nclass == 2 && s.prevalence_form) {
        // The record's proportions are indexed from 1, so the prevalence is that of class 2, and
        // class k of the loop below is at k + 1.
        take("prevalence", s.prevalence, s.half.prevalence, m.prop[2]);
    } else if (int(s.proportions.size()) == m.nclass) {
        // The half widths must be as many as the proportions before the loop takes references to
        // them.
        s.half.proportions.resize(s.proportions.size());
        for (int k = 0; k < m.nclass; ++k) take("a class proportion", s.proportions[size_t(k)], s.half.proportions[size_t(k)], m.prop[k + 1]);
    }
    take("QTL allele prop", s.qtl_p, s.half.qtl_p, m.qtl_freq[0]);
    take("mu11", s.mu11, s.half.mu11, m.mu11);
    take("mu12", s.mu12, s.half.mu12, m.mu12);
    take("mu22", s.mu22, s.half.mu22, m.mu22);
    s.male_mu1 = m.male_mu1;
    s.male_mu2 = m.male_mu2;
    take("VQ", s.vq, s.half.vq, m.vq);
    s.vq_female = m.vq;
    s.vq_male = 2 * m.vq;
    // The script's VA is compared with the record's own first; only then is it set to zero for a
    // run without polygenes. The other way round, the comparison would be against the wrong
    // number.
    take("VA", s.va, s.half.va, m.va);
    s.va = polygenic;
    take("VC", s.vc, s.half.vc, m.vc);
    take("VE", s.ve, s.half.ve, m.ve);
}

void take_record_options(const run_record& r, check_options& opt) {
    const model_settings& m = r.settings;
    // Selection is only ever switched on here; a choice already made by the caller stays.
    if (m.nhigh > 0 || m.nlow > 0) opt.selected = true;
    opt.polygenes = m.nqtl > 0 ? std::min(m.nqtl, int32_t(most_polygenes)) : 0;
    opt.shapes = r.facts.shapes;
}

void record_rows(std::vector<check_row>& rows, const run_record* r, const pedigree_data& ped, const std::string& sha256,
                 const std::string& mismatch) {
    check_row* families = row_named(rows, "families");
    if (!r) {
        if (families) add_note(*families, no_record_note);
        return;
    }
    const run_facts& f = r->facts;
    const double in_file = double(ped.families.size());
    std::string families_note = std::to_string(f.families_written) + " in the run record";
    // A file of 480 families against 500 in the record is said to lack 20; one of 510 is said to
    // have 10 more.
    if (in_file != double(f.families_written))
        families_note += in_file < double(f.families_written)
                             ? ": the file lacks " + std::to_string(f.families_written - int64_t(in_file)) + " (cut?)"
                             : ": the file has " + std::to_string(int64_t(in_file) - f.families_written) + " more";
    expect_exactly(families, double(f.families_written), families_note);
    // A run of shapes has its families' counts from its shapes (run_checks).
    if (f.shapes.empty()) today_counts(rows, *r, ped);

    // After the counts: the record itself, and the file's checksum.
    check_row rec;
    rec.name = "run record";
    rec.note = r->path + ": seeds " + std::to_string(f.seeds.seed1) + " " + std::to_string(f.seeds.seed2) + " " +
               std::to_string(f.seeds.seed3) + ", " + std::to_string(f.families_written) + " families written of " +
               std::to_string(f.families_drawn) + " drawn, run " + f.end;
    // The status is set by hand: this row has no numbers, and judging it would leave a dash.
    rec.status = "ok";
    if (!mismatch.empty()) {
        rec.flagged = true;
        rec.status = "CHECK";
        rec.note = r->path + " is not of this script's run: " + mismatch;
    }
    check_row sum;
    sum.name = "SHA-256, pedigree file";
    // The marker for no checksum is tested first, since comparing it with a real digest would
    // report a changed file. Here and when no digest could be taken the status stays a dash,
    // neither ok nor CHECK.
    if (f.sha256 == sha256_none) {
        sum.note = "the run wrote to a file that is not a regular file: no checksum in the record";
    } else if (sha256.empty()) {
        sum.note = "the file's checksum cannot be taken here";
    } else if (sha256 == f.sha256) {
        sum.status = "ok";
        sum.note = "as in the run record";
    } else {
        sum.flagged = true;
        sum.status = "CHECK";
        sum.note = "differs from the run record's: the file is not as the run wrote it";
    }
    // The new rows follow the last row of counts, which has another name in a run of shapes; with
    // neither name present they go at the end.
    auto after = std::find_if(rows.begin(), rows.end(), [](const check_row& x) { return x.name == "half-sib families"; });
    if (after == rows.end())
        after = std::find_if(rows.begin(), rows.end(), [](const check_row& x) { return x.name == "families unlike their shape"; });
    if (after != rows.end()) ++after;
    // The first insertion may move the whole vector and void the old position, so the second
    // starts from the iterator it returns. The checksum thus comes right after the run record.
    rows.insert(rows.insert(after, rec) + 1, sum);
}

}  // namespace kr
