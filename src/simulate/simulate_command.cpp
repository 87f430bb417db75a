// The simulate command: its words, the setting checks, the run report and the generation loop.
#include "simulate/simulate_command.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kinroll/version.h"

#include "model/family_shapes.h"
#include "model/map_file.h"
#include "model/map_loci.h"
#include "simulate/family_block.h"
#include "simulate/family_observer.h"
#include "simulate/family_layout.h"
#include "simulate/file_shapes.h"
#include "simulate/ibd_segments.h"
#include "simulate/map_transmission.h"
#include "simulate/genotype_output.h"
#include "simulate/genotype_rates.h"
#include "simulate/messages.h"
#include "simulate/pedigree_file.h"
#include "simulate/run_record.h"
#include "simulate/trait_values.h"
#include "simulate/transmission.h"
#include "text/file_names.h"
#include "text/interrupts.h"
#include "numeric/random.h"
#include "text/streams.h"

namespace kr {

namespace {

// Generated families rejected in a row after which the loop gives up.
constexpr int32_t max_rejected_in_a_row = 1000000;

// One simulation's working state, made for each command and given to its run: the family in
// the making (its room sized once for the run) and what the run reads of the settings. Nothing
// of it outlives the command, so that simulations do not share it.
struct simulation {
    family_block block;
    transmit_plan plan;
    record_plan records;
    // The shapes of read families while they are in force.
    shape_run file_run;
    // A run on a map file: its plan, the family's copies, the settings the trait stage reads (the
    // trait locus at its row among the loci) and the IBD segments' file.
    map_run map;
    map_family copies;
    model_settings trait_settings;
    std::FILE* ibd = nullptr;
};
// The driver's observer of the runs (kinroll-power); none in kinroll.
const family_observer* observer = nullptr;

bool variance_ok(double v) { return std::isfinite(v) && v >= 0; }

// The shapes' refusals: more probands required than a shape marks, perfect markers for too many founders.
std::string shapes_refusal(const model_settings& m) {
    for (const file_shape& s : m.shapes->shapes) {
        int marked = 0;
        for (size_t p = 1; p < s.person.size(); ++p)
            marked += s.probands_marked ? s.person[p].proband : s.person[p].father != 0;
        if (m.nhigh > marked || m.nlow > marked)
            return "ERROR: more probands required than shape " + s.name + " has possible probands.";
    }
    return family_shapes_refusal(*m.shapes, m.alleles.nall);
}

// The first setting that the block or the model cannot take, or nullptr.
const char* refusal(const model_settings& m) {
    static std::string shape_line;
    if (m.shapes && !(shape_line = shapes_refusal(m)).empty()) return shape_line.c_str();
    if (m.nfam > max_families && !m.shapes) return msg_families_room.c_str();
    const int founders = m.halfsibs > 0 ? max_founders : nuclear_founders;
    if (!m.shapes && (m.nsibs < 0 || m.nsibs > max_persons - founders)) return msg_children_room.c_str();
    if (!m.shapes && (m.nhigh > m.nsibs || m.nlow > m.nsibs)) return msg_probands_room.c_str();
    if (!variance_ok(m.va) || !variance_ok(m.vc) || !variance_ok(m.ve)) return msg_variances.c_str();
    if (!std::isfinite(m.mean) || !std::isfinite(m.mu11) || !std::isfinite(m.mu12) || !std::isfinite(m.mu22))
        return msg_trait_values.c_str();
    return nullptr;
}

// The written genotypes' refusals: a format the markers cannot take, errors without an allele
// table, a genotype file that is another input or output of the run. Empty when there is none.
std::string genotype_refusal(const model_settings& m) {
    if (m.genotypes == genotypes_text && m.error_rate == 0) return "";
    transmit_plan plan;
    fill_plan(plan, m);
    const marker_facts facts = marker_facts_of(m, plan);
    bool perfect = false, more_than_two = false;
    for (const uint16_t a : facts.alleles) {
        perfect = perfect || a == 0;
        more_than_two = more_than_two || a > 2;
    }
    if (m.genotypes == genotypes_bed && (perfect || more_than_two))
        return "ERROR: set genotypes bed needs markers of at most two alleles (set nall 1 or 2).";
    if (m.error_rate > 0 && perfect)
        return "ERROR: set error needs markers of two or more alleles from the allele table (set nall).";
    if (m.genotypes == genotypes_text) return "";
    const std::string pedigree(m.pedigree_file.trimmed());
    std::vector<std::string> others = {pedigree, std::string(m.script_file.trimmed())};
    if (m.shapes) others.push_back(m.shapes->file);
    if (m.map_file) others.push_back(m.map_file->file);
    for (const std::string& name : genotype_file_names(m))
        for (const std::string& other : others)
            if (same_file(name, other))
                return "ERROR: the genotype file \"" + name + "\" would overwrite \"" + other + "\".";
    return "";
}

void report_run(const model_settings& m) {
    if (m.shapes) {
        write_with_layout(stream_console, "(/a,i6,3a)", {"Simulating ", int32_t(m.shapes->families),
                                                       " families of the shapes of \"", std::string_view(m.shapes->file), "\":"});
        for (const file_shape& s : m.shapes->shapes)
            write_with_layout(stream_console, "(a,i6,a,i5,2a)", {"  ", s.count, " of ", int32_t(s.person.size() - 1),
                                                                 " persons: ", std::string_view(s.name)});
    } else {
    write_with_layout(stream_console, "(/a,i6,a/a,i6/a,i6,a,f5.1,a)",
                      {"Simulating ", m.nfam, " nuclear families:", "  No. children/fam = ", m.nsibs,
                       "  No. MZ families  = ", m.mzfam, " (", 100.0 * m.mzfam / m.nfam, "%)"});
    if (m.halfsibs > 0)
        write_with_layout(stream_console, "(/a,i6,a,f5.1,a)",
                          {"  No. HS families  = ", m.halfsibs, " (", 100.0 * m.halfsibs / m.nfam, "%)"});
    }
    if (m.nhigh > 0 || m.nlow > 0)
        write_with_layout(stream_console, "(/a,i3,a/25x,a,i3,a)",
                          {"Families selected to contain at least ", m.nhigh, " high probands,", "and at least ",
                           m.nlow, " low probands."});
    if (m.map_file) {
        const std::string line = "  Map from \"" + m.map_file->file + "\": " + map_size_text(*m.map_file);
        write_with_layout(stream_console, "(a/3a)", {std::string_view(line), "Writing to \"", m.pedigree_file.trimmed(), "\"."});
        return;
    }
    const int nloci = block_nloci(m);
    const double span = nloci > 0 ? m.map.locus_pos[nloci] - m.map.locus_pos[1] : 0.0;
    write_with_layout(stream_console, "(a,i6,a,f7.1,a/3a)",
                      {"  No. markers      = ", m.map.nmark, " (spanning ", span, " cM)", "Writing to \"",
                       m.pedigree_file.trimmed(), "\"."});
}

// The rates and the genotype files, after the report of the run.
void report_genotypes(const model_settings& m) {
    if (m.missing_rate > 0 || m.error_rate > 0)
        write_with_layout(stream_console, "(a,f10.6,a,f10.6)",
                          {"  Written genotypes missing at ", m.missing_rate, ", in error at ", m.error_rate});
    for (const std::string& name : genotype_file_names(m))
        write_with_layout(stream_console, "(3a)", {"Writing genotypes to \"", std::string_view(name), "\"."});
}

enum class run_end { done, gave_up, interrupted };

// Progress of a long run on a map file on the error stream, when it is a terminal: after the
// first seconds, about once a second, the families written, their rate and the time left, on
// one line rewritten in place (ended when the run ends).
struct progress_line {
    using clock = std::chrono::steady_clock;
    static constexpr double quiet_seconds = 3;
    bool on = false, shown = false;
    clock::time_point start, next;
    void begin(bool wanted) {
        on = wanted && ::isatty(STDERR_FILENO) == 1;
        start = clock::now();
        next = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(quiet_seconds));
    }
    void families(int64_t done, int64_t all) {
        if (!on) return;
        const clock::time_point now = clock::now();
        if (now < next) return;
        next = now + std::chrono::seconds(1);
        const double seconds = std::chrono::duration<double>(now - start).count();
        const double rate = double(done) / seconds;
        const double left = rate > 0 ? double(all - done) / rate : 0;
        std::fprintf(stderr, "\r%lld of %lld families, %.1f a second, %.0f s left   ", (long long)done, (long long)all,
                     rate, left);
        std::fflush(stderr);
        shown = true;
    }
    void end() {
        if (shown) std::fputc('\n', stderr);
        shown = false;
    }
};

// The families a run drew and wrote, by kind; the kinds of the written ones are counted only
// for the run record (`kinds`).
struct family_tally {
    bool kinds = false;
    int64_t drawn = 0, mz_written = 0, halfsib_written = 0;
    family_counters made;
};

// Families generated until nfam are accepted. A stop signal ends the run between two
// families, so that the file holds whole families only.
// The written genotypes' state: the rates and their stream, the files of their own.
struct genotype_writing {
    written_rates rates;
    generator stream;
    marker_facts facts;                 // for the rates on the pedigree file's columns
    genotype_output* files = nullptr;   // none: the pedigree file's columns
    std::vector<uint16_t> room;
    std::string failure;                // why the files could not be written
};

run_end generate_families(simulation& sim, const model_settings& m, family_tally& tally, generator& g,
                          genotype_writing& out) {
    family_block& block = sim.block;
    transmit_plan& plan = sim.plan;
    record_plan& records = sim.records;
    shape_run& file_run = sim.file_run;
    family_counters& counters = tally.made;
    const double poly_scale = poly_scale_of(m);
    int32_t rejected = 0;        // in a row
    int64_t rejected_before = 0; // before those
    // Every family drawn was written or rejected.
    auto end_with = [&](run_end e) {
        tally.drawn = block.famno + rejected_before + rejected;
        return e;
    };
    const bool selecting = m.nhigh > 0 || m.nlow > 0;
    block.famno = 0;
    // What the run reads, and the room of its largest family, made once: the settings stay as
    // they are until the run ends.
    fill_plan(plan, m);
    records = record_plan_of(m);
    const bool on_map = m.map_file != nullptr;
    int loci = plan.nloci;
    if (on_map) {
        plan_map_run(sim.map, m);
        loci = int(sim.map.loci.loci.markers());
        plan.qtl = sim.map.loci.qtl + 1;
        plan.qtl_in_map = true;
        plan.cut = plan.qtl;
        plan.markers = int(sim.map.markers);
        plan.map = &sim.map;
        block.copies = &sim.copies;
        records = record_plan_of(m, loci, plan.qtl);
        sim.trait_settings = m;
        sim.trait_settings.map.qtl_locus = plan.qtl;
    }
    const model_settings& traits_of = on_map ? sim.trait_settings : m;
    // The block's room for the run's largest family. On a map file its rows hold every locus, for
    // that family's persons alone, and nothing else grows with the loci (the founders' draws are
    // taken marker by marker).
    auto room_for = [&](int persons) {
        if (!on_map) return block.make_room(persons, loci, plan.nqtl);
        block.make_room(persons, 1, plan.nqtl);
        block.hap = allele_rows();
        block.hap.make_room(persons, loci);
    };
    if (out.files && !out.files->open(m, plan, out.failure)) return end_with(run_end::done);
    if (out.rates.any() && !out.files) out.facts = marker_facts_of(m, plan);
    counters.shapes = family_shapes_of(m.nsibs);
    const bool from_file = m.shapes != nullptr;
    if (from_file) {
        start_shape_run(file_run, *m.shapes);
        room_for(file_run.most_persons);
        if (block.points.size() < size_t(file_run.most_points)) block.points.resize(size_t(file_run.most_points));
    } else {
        room_for(counters.shapes.mz_half_sib.persons);
    }
    const int32_t nfam = from_file ? int32_t(m.shapes->families) : m.nfam;
    progress_line progress;
    progress.begin(on_map);
    struct ender {
        progress_line& p;
        ~ender() { p.end(); }
    } end_progress{progress};
    while (block.famno < nfam) {
        progress.families(block.famno, nfam);
        if (caught_interrupt() != 0) return end_with(run_end::interrupted);
        if (observer && observer->generating && !observer->generating(observer->data)) return end_with(run_end::gave_up);
        if (from_file) lay_out(block, next_shape(file_run, block.famno), g);
        else make_layout(block, m, counters, g);
        if (on_map) drop_genes_on_map(block, plan, sim.map, sim.copies, g);
        else if (selecting) transmit_for_traits(block, plan, g);   // the markers only for accepted families
        else transmit(block, plan, g);
        const proband_counts n = trait_values(block, traits_of, poly_scale, g);
        if (n.high < m.nhigh || n.low < m.nlow) {
            if (++rejected >= max_rejected_in_a_row) return end_with(run_end::gave_up);
            continue;
        }
        if (selecting && !on_map) finish_markers(block, plan);
        rejected_before += rejected;
        rejected = 0;
        ++block.famno;
        if (tally.kinds) {
            tally.mz_written += block.mz;
            tally.halfsib_written += block.founders == max_founders;
        }
        if (observer && !observer->accepted(block, m, observer->data)) continue;
        if (on_map) {
            if (!out.files) markers_to_rows(block, sim.map, sim.copies);   // files of their own read the segments
            if (sim.ibd) write_ibd_segments(sim.ibd, block, sim.map, sim.copies);
        }
        if (out.files) {
            if (out.failure.empty() && !out.files->add_family(block, m, out.rates, out.stream, out.failure))
                return end_with(run_end::done);   // the failure is reported after the run
        } else if (out.rates.any()) {
            apply_rates(block, plan, out.facts, out.rates, out.stream, out.room);
        }
        write_family(stream_output, block, m, records);
    }
    return end_with(run_end::done);
}

}  // namespace

void observe_simulation(const family_observer* o) { observer = o; }

int simulate_command(const command_words& w, model_settings& m, std::string_view file_name, generator& g) {
    if (m.shapes && w.count >= 3) {
        const std::string line = "ERROR: the families are the shapes of \"" + m.shapes->file +
                                 "\"; simulate takes no counts while they are in force.";
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
        return 0;
    }
    m.pedigree_file.set(file_name);
    if (m.pedigree_file.is_blank()) m.pedigree_file.set(default_pedigree_name);
    if (w.count >= 3) m.nfam = ival(w.word(3));
    if (w.count >= 4) m.nsibs = ival(w.word(4));
    if (w.count >= 5) m.mzfam = ival(w.word(5));
    if (observer && observer->starting) observer->starting(m, observer->data);

    if (const char* why = refusal(m)) {
        write_with_layout(stream_console, "(a)", {why});
        return 0;
    }
    if (const std::string why = genotype_refusal(m); !why.empty()) {
        write_with_layout(stream_console, "(a)", {std::string_view(why)});
        return 0;
    }

    run_facts facts;
    if (m.record) {
        facts.seeds = g;
        facts.pedigree = m.pedigree_file.trimmed();
        facts.draws = g.draws_used();
    }
    catch_interrupts();
    report_run(m);
    report_genotypes(m);
    flush_console();   // the report shows while the families are made
    open_stream(stream_output, m.pedigree_file.view());
    cut_stream(stream_output);     // nothing of an older file is left behind the families, however the run ends
    family_tally tally;
    tally.kinds = m.record != 0;
    simulation sim;
    std::string ibd_name;
    bool file_failed = false;   // a file beside the pedigree file not written whole
    if (m.map_file && m.ibd) {
        ibd_name = ibd_file_name(m.pedigree_file.view());
        sim.ibd = std::fopen(ibd_name.c_str(), "w");
        if (!sim.ibd) {
            const std::string line = "ERROR: cannot write \"" + ibd_name + "\".";
            write_with_layout(stream_console, "(a)", {std::string_view(line)});
            file_failed = true;
        }
    }
    genotype_writing out;
    out.rates = {m.missing_rate, m.error_rate};
    if (out.rates.any()) out.stream = rates_stream_seeds(g);
    genotype_output files;
    if (m.genotypes != genotypes_text) out.files = &files;
    const run_end end = generate_families(sim, m, tally, g, out);
    if (out.files && out.failure.empty()) files.finish(m, out.failure);
    if (sim.ibd) {
        const bool ok = std::ferror(sim.ibd) == 0;
        if (std::fclose(sim.ibd) != 0 || !ok) {
            const std::string line = "ERROR: writing \"" + ibd_name + "\" failed.";
            write_with_layout(stream_console, "(a)", {std::string_view(line)});
            file_failed = true;
        } else {
            const std::string line = "IBD segments written to \"" + ibd_name + "\".";
            write_with_layout(stream_console, "(a)", {std::string_view(line)});
        }
        sim.ibd = nullptr;
    }
    const family_block& block = sim.block;
    cut_stream(stream_output);     // the file holds exactly this command's families, none at all included
    close_stream(stream_output);
    release_interrupts();
    if (m.record) {
        facts.version = project_version;
        facts.families_drawn = tally.drawn;
        facts.families_written = block.famno;
        facts.mz_drawn = tally.made.mz_made;
        facts.mz_written = tally.mz_written;
        facts.halfsib_drawn = tally.made.hs_made;
        facts.halfsib_written = tally.halfsib_written;
        facts.end = caught_interrupt() != 0                   ? run_end_interrupted
                    : end == run_end::gave_up                 ? run_end_gave_up
                    : file_failed || !out.failure.empty()     ? run_end_failed
                                                              : run_end_complete;
        facts.draws = g.draws_used() - facts.draws;
        facts.draws_since_seeds = g.draws_since_seeding();
        write_run_record(m, facts);
        m.record_file.set(run_record_name(m.pedigree_file.view()));
    }
    if (!out.failure.empty()) {
        const std::string line = "ERROR: " + out.failure + ".";
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
    }
    if (const int sig = caught_interrupt()) {
        const std::string line = msg_interrupted_head + std::to_string(block.famno) + " of " +
                                 std::to_string(m.shapes ? int32_t(m.shapes->families) : m.nfam) + msg_interrupted_tail;
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
        return sig;
    }
    if (end == run_end::gave_up) {
        const std::string line = msg_gave_up_head + std::to_string(max_rejected_in_a_row) + msg_gave_up_middle +
                                 std::to_string(block.famno) + " of " + std::to_string(m.shapes ? int32_t(m.shapes->families) : m.nfam) + msg_gave_up_tail;
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
    }
    return 0;
}

}  // namespace kr
