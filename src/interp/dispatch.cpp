// The 40 rows of the dispatch table, tried in order; the first that matches wins.
#include "interp/dispatch.h"


#include <string>

#include "interp/file_name_word.h"
#include "interp/help.h"
#include "interp/include_command.h"
#include "interp/job_timer.h"
#include "interp/shell.h"
#include "model/family_shapes.h"
#include "genotypes/vcf_file.h"
#include "model/file_sha256.h"
#include "model/messages.h"
#include "text/file_names.h"
#include "model/set_commands.h"
#include "model/map_file.h"
#include "simulate/ibd_segments.h"
#include "simulate/run_record.h"
#include "simulate/simulate_command.h"
#include "text/streams.h"

namespace kr {

namespace {

using matcher = bool (*)(const loop_context&);
using handler = after_row (*)(loop_context&);

// One row pairs a test with an action. The test gets the context const, so trying rows that do not
// match changes nothing; the handler may change it, and the after_row it returns tells the command
// loop how to go on.
struct dispatch_row {
    const char* command;   // as typed, for the reader
    matcher matches;
    handler run;
};

// The command loop fills the word slots with blanks before each split, so a word the line lacks
// reads as blanks here and matches no key.
const char* w1(const loop_context& c) { return c.words.word(1); }
const char* w2(const loop_context& c) { return c.words.word(2); }
bool set_and(const loop_context& c, const char* key3) { return begins(w1(c), "set") && begins(w2(c), key3); }

// A row that hands the words and the settings to a model or simulation handler.
template <void (*F)(const command_words&, model_settings&)>
after_row settings_row(loop_context& c) {
    // F is a template argument, so each instance is a plain function that fits the table's handler
    // pointer. F returns nothing, so a line it refuses still leads to the next line and cannot end
    // the program.
    F(c.words, c.settings);
    return after_row::next_line;
}

// Word k of the line as an output file name, or the refusal of a longer one.
bool output_name(loop_context& c, int k, fixed_text<max_file_name>& name) {
    // The name is taken from the raw line, because the slots of the first split are narrower than
    // a file name. True does not mean that a name was given: a missing word leaves `name` blank,
    // and the callers or what they call must take that as the default or as no name.
    if (file_name_word(std::string_view(c.st.command_line, max_line), c.words.count, k, name)) return true;
    write_with_layout(stream_console, "(a)", {msg_file_name_room.c_str()});
    return false;
}

// Both names are looked at before anything is stored or opened.
after_row row_write_loc(loop_context& c) {
    fixed_text<max_file_name> script, pedigree;
    // Only a line of exactly four words names a pedigree file; for other counts write_loc gets a
    // null pointer in its place.
    const bool with_pedigree = c.words.count == 4;
    if (!output_name(c, 3, script) || (with_pedigree && !output_name(c, 4, pedigree))) return after_row::next_line;
    // Nor does the script take the name of the run record written last.
    const std::string_view record = c.settings.record_file.trimmed();
    // A blank name is turned into the default before the comparison; otherwise "write loc" alone
    // could overwrite a record that bears the default script name.
    const std::string script_name = script.is_blank() ? std::string(default_script_name) : std::string(script.trimmed());
    if (!record.empty() && same_file(script_name, record)) {
        write_with_layout(stream_console, "(a)", {std::string_view(script_name_refusal(script_name))});
        return after_row::next_line;
    }
    // A named view, because write_loc takes its address; it points into `pedigree`, so both must
    // live until the call returns.
    const std::string_view pedigree_name = pedigree.view();
    write_loc(c.settings, script.view(), with_pedigree ? &pedigree_name : nullptr);
    return after_row::next_line;
}

// The run record must not take the name of the command file being read or of the script.
bool record_name_free(const loop_context& c, std::string_view pedigree) {
    // With the record off no record file is written by the run, so there is no name to protect.
    if (!c.settings.record) return true;
    const std::string name = run_record_name(pedigree);
    while (!pedigree.empty() && pedigree.back() == ' ') pedigree.remove_suffix(1);
    const std::string pedigree_name = pedigree.empty() ? std::string(default_pedigree_name) : std::string(pedigree);
    // The command file's name stays stored after the include is closed, so the input level, not
    // the name, tells whether that file is still being read.
    const std::string_view command_file =
        c.st.input_level > 1 ? c.st.command_file_name.trimmed() : std::string_view();
    // The record's name is derived from the pedigree name, so one choice by the user can hit the
    // command file, the script or the pedigree file itself.
    if (same_file(name, command_file) || same_file(name, c.settings.script_file.trimmed()) ||
        same_file(name, pedigree_name)) {
        write_with_layout(stream_console, "(a)", {std::string_view(record_name_refusal(name))});
        return false;
    }
    return true;
}

// The pedigree file must not take the place of the shape file in force (its shapes were read,
// but the file is the user's).
bool shape_file_kept(const loop_context& c, std::string_view pedigree) {
    if (!c.settings.shapes) return true;
    const std::string& shapes = c.settings.shapes->file;
    // The caller passes the name trimmed, so empty means that the default pedigree file is about
    // to be written, and that is the name to compare.
    const std::string_view name = pedigree.empty() ? std::string_view(default_pedigree_name) : pedigree;
    if (!same_file(shapes, name)) return true;
    const std::string line = "ERROR: the pedigree file would overwrite the shape file \"" + shapes + "\".";
    write_with_layout(stream_console, "(a)", {std::string_view(line)});
    return false;
}

// Nor the map file in force, nor its IBD segments' file.
bool map_file_kept(const loop_context& c, std::string_view pedigree) {
    if (!c.settings.map_file) return true;
    const std::string& map = c.settings.map_file->file;
    const std::string_view name = pedigree.empty() ? std::string_view(default_pedigree_name) : pedigree;
    // The segments file is named after the pedigree file, so a pedigree name that is itself
    // harmless can still lead to the map file being overwritten.
    const std::string seg = ibd_file_name(name);
    const bool ped_hits = same_file(map, name);
    // A clash with the segments file counts only while IBD output is on. If the pedigree name hits
    // the map file, the message names the pedigree, whatever the segments file does.
    if (!ped_hits && !(c.settings.ibd && same_file(map, seg))) return true;
    const std::string line = "ERROR: the " + std::string(ped_hits ? "pedigree" : "IBD segments'") +
                             " file would overwrite the map file \"" + map + "\".";
    write_with_layout(stream_console, "(a)", {std::string_view(line)});
    return false;
}

// All the name checks come before simulate_command, so a refused line opens no output and draws
// nothing from the session's generator. The row also serves "write FILE", since its matcher takes
// any "wri" line that the "write loc" row above it let pass.
after_row row_simulate(loop_context& c) {
    fixed_text<max_file_name> pedigree;
    if (!output_name(c, 2, pedigree)) return after_row::next_line;
    if (!record_name_free(c, pedigree.view())) return after_row::next_line;
    if (!shape_file_kept(c, pedigree.trimmed())) return after_row::next_line;
    if (!map_file_kept(c, pedigree.trimmed())) return after_row::next_line;
    c.stop_signal = simulate_command(c.words, c.settings, pedigree.view(), c.rng);
    // The signal is kept in the context because after_row carries no number; the command loop adds
    // it to 128, so a run stopped by signal 2 ends the program with status 130.
    return c.stop_signal != 0 ? after_row::interrupted : after_row::next_line;
}

// read families FILE: the name is the third word of the line split again.
after_row row_read_families(loop_context& c) {
    fixed_text<max_file_name> file;
    if (!output_name(c, 3, file)) return after_row::next_line;
    read_families(c.settings, file.trimmed());
    return after_row::next_line;
}

// read map FILE: the name is the third word of the line split again.
after_row row_read_map(loop_context& c) {
    fixed_text<max_file_name> file;
    if (!output_name(c, 3, file)) return after_row::next_line;
    read_map(c.settings, file.trimmed());
    return after_row::next_line;
}

// set record on is refused by a build that cannot write the record.
after_row row_record(loop_context& c) {
    // Only "on" is refused, so that "set record off" still reaches set_record in such a build.
    if (!sha256_available() && is_exactly(c.words.word(3), "on")) {
        write_with_layout(stream_console, "(a)", {msg_record_unsupported});
        return after_row::next_line;
    }
    set_record(c.words, c.settings);
    return after_row::next_line;
}

// set genotypes bcf and vcf are refused by a build that cannot write them.
after_row row_genotypes(loop_context& c) {
    if (!vcf_built() && (is_exactly(c.words.word(3), "bcf") || is_exactly(c.words.word(3), "vcf"))) {
        write_with_layout(stream_console, "(a)", {msg_genotypes_vcf_unsupported.c_str()});
        return after_row::next_line;
    }
    set_genotypes(c.words, c.settings);
    return after_row::next_line;
}

// Everything but "off" turns the echo on, a missing third word included. The loop tests the flag
// before it dispatches, so a change shows from the next line on.
after_row row_echo(loop_context& c) {
    c.st.echo_on = !is_exactly(c.words.word(3), "off");
    return after_row::next_line;
}

// Replaces the choice made at start-up, where the prompt is on only for a terminal with no command
// files given; as with the echo, a bare "set prompt" turns it on.
after_row row_prompt(loop_context& c) {
    c.st.prompt_on = !is_exactly(c.words.word(3), "off");
    return after_row::next_line;
}

// Makes the same call as the command loop does when the program ends normally, so the time can be
// seen midway without ending the session.
after_row row_time(loop_context& c) {
    stamp(c.st.job_start);
    return after_row::next_line;
}

// Comments are copied to the console, cut to 79 characters, so they can label the output of a
// command file.
after_row row_comment(loop_context& c) {
    write_with_layout(stream_console, "(a)", {std::string_view(c.st.command_line, 79)});
    return after_row::next_line;
}

after_row row_shell(loop_context& c) {
    // The raw line is handed over, since the split words no longer hold the spacing between them.
    shell(std::string_view(c.st.command_line, max_line));
    return after_row::next_line;
}

// The row matches only at input level 1, as there is a single command file stream and a single
// stored name. An include inside a command file therefore falls through to the last row and is
// reported as problematic input.
after_row row_include(loop_context& c) {
    include_command(c.st, c.words.count);
    return after_row::next_line;
}

// The reset makes the command loop call reset_settings and read on. Only the settings go back: the
// generator, the echo, the prompt and the input level live outside them and keep their values.
after_row row_clear(loop_context&) { return after_row::reset; }

after_row row_help(loop_context&) {
    help_listing();
    return after_row::next_line;
}

// Without a row of its own, a blank line would reach the last row and be reported as an error.
after_row row_nothing(loop_context&) { return after_row::next_line; }

// Takes the same path as the real end of input, so its reach depends on the level: inside a
// command file it closes that file and reading goes on at level 1, with the next file given or the
// console; at the console it ends the program.
after_row row_stop(loop_context&) { return after_row::end_of_input; }

// Reports and reads on: a bad line ends neither a command file nor the session, and the settings
// stay as they were.
after_row row_problematic(loop_context& c) {
    write_with_layout(stream_console, "(a,i3,a/7x,a/)", {"ERROR: problematic input at line ", c.st.line_count, ":",
                                            std::string_view(c.st.command_line, 72)});
    return after_row::next_line;
}

// Order matters where keys overlap. "write loc" must stand before "simulate", whose test takes any
// "wri" line and would read "loc" as the pedigree name. The row that matches everything must stay
// last, for a row below it would never be tried.
const dispatch_row table[] = {
    {"set nall", [](const loop_context& c) { return set_and(c, "nal"); }, settings_row<set_nall>},
    {"set fre", [](const loop_context& c) { return set_and(c, "fre"); }, settings_row<set_fre>},
    {"set va", [](const loop_context& c) { return begins(w1(c), "set") && begins2(w2(c), "va"); },
     settings_row<set_va>},
    {"set vc", [](const loop_context& c) { return begins(w1(c), "set") && is_exactly(w2(c), "vc"); },
     settings_row<set_vc>},
    {"set ve", [](const loop_context& c) { return begins(w1(c), "set") && is_exactly(w2(c), "ve"); },
     settings_row<set_ve>},
    {"set vq", [](const loop_context& c) { return begins(w1(c), "set") && is_exactly(w2(c), "vq"); },
     settings_row<set_vq>},
    {"set qtl", [](const loop_context& c) { return set_and(c, "qtl"); }, settings_row<set_qtl>},
    {"set pen", [](const loop_context& c) { return set_and(c, "pen"); }, settings_row<set_pen>},
    {"set xlinked", [](const loop_context& c) { return set_and(c, "xli"); }, settings_row<set_xlinked>},
    {"set print", [](const loop_context& c) {
         // Three spellings lead to one handler. The key "pri" is kept apart from "pre", "pro" and
         // "pen", which belong to other rows.
         return set_and(c, "pri") || set_and(c, "out") || set_and(c, "ple"); },
     settings_row<set_plevel>},
    {"set prevalence", [](const loop_context& c) { return set_and(c, "pre"); }, settings_row<set_prevalence>},
    {"set mean", [](const loop_context& c) { return set_and(c, "mea"); }, settings_row<set_mean>},
    {"set nqtl", [](const loop_context& c) { return set_and(c, "nqt"); }, settings_row<set_nqtl>},
    {"set map", [](const loop_context& c) { return set_and(c, "map"); }, settings_row<set_map>},
    {"list", [](const loop_context& c) {
         // The blank in "ls " is part of the key: the padding after a two-letter word matches it,
         // while a longer word such as "lsx" does not. "show" needs "map" as its second word.
         return (begins(w1(c), "sho") && begins(w2(c), "map")) || begins(w1(c), "ls ") || begins(w1(c), "lis"); },
     settings_row<list_command>},
    {"set nfam", [](const loop_context& c) { return set_and(c, "nfa"); }, settings_row<set_nfam>},
    {"set nsibs", [](const loop_context& c) { return set_and(c, "nsi"); }, settings_row<set_nsibs>},
    {"set mzfam", [](const loop_context& c) { return begins(w1(c), "set") && begins2(w2(c), "mz"); },
     settings_row<set_mzfam>},
    {"set halfsibs", [](const loop_context& c) { return set_and(c, "hal"); }, settings_row<set_halfsibs>},
    {"set high", [](const loop_context& c) { return set_and(c, "hig"); }, settings_row<set_high>},
    {"set low", [](const loop_context& c) { return set_and(c, "low"); }, settings_row<set_low>},
    {"write loc", [](const loop_context& c) { return begins(w1(c), "wri") && begins(w2(c), "loc"); },
     row_write_loc},
    {"simulate", [](const loop_context& c) { return begins(w1(c), "sim") || begins(w1(c), "wri"); },
     row_simulate},
    {"set males", [](const loop_context& c) { return set_and(c, "mal"); }, settings_row<set_males>},
    {"set rg", [](const loop_context& c) { return begins(w1(c), "set") && is_exactly(w2(c), "rg"); },
     settings_row<set_rg>},
    {"set rc", [](const loop_context& c) { return begins(w1(c), "set") && is_exactly(w2(c), "rc"); },
     settings_row<set_rc>},
    {"set seeds", [](const loop_context& c) { return set_and(c, "see"); },
     [](loop_context& c) {
         // The seeds go into a local first, so a line that set_seeds refuses leaves the generator
         // where it was.
         rand_state seeds;
         if (set_seeds(c.words, seeds)) c.rng = seeds;
         return after_row::next_line;
     }},
    {"set genotypes", [](const loop_context& c) { return set_and(c, "gen"); }, row_genotypes},
    {"set missing", [](const loop_context& c) { return set_and(c, "mis"); }, settings_row<set_missing>},
    {"set error", [](const loop_context& c) { return set_and(c, "err"); }, settings_row<set_error>},
    {"set record", [](const loop_context& c) { return set_and(c, "rec"); }, row_record},
    {"set echo", [](const loop_context& c) { return set_and(c, "ech"); }, row_echo},
    {"set prompt", [](const loop_context& c) { return set_and(c, "pro"); }, row_prompt},
    {"read families", [](const loop_context& c) { return begins(w1(c), "rea") && begins(w2(c), "fam"); },
     row_read_families},
    {"read map", [](const loop_context& c) { return begins(w1(c), "rea") && begins(w2(c), "map"); }, row_read_map},
    {"set interference", [](const loop_context& c) { return set_and(c, "int"); }, settings_row<set_interference>},
    {"set ibd", [](const loop_context& c) { return set_and(c, "ibd"); }, settings_row<set_ibd>},
    {"time", [](const loop_context& c) { return begins(w1(c), "tim"); }, row_time},
    {"comment", [](const loop_context& c) { return w1(c)[0] == '!' || w1(c)[0] == '#'; }, row_comment},
    {"shell escape", [](const loop_context& c) { return w1(c)[0] == '%' || w1(c)[0] == '$'; }, row_shell},
    {"include", [](const loop_context& c) { return begins(w1(c), "inc") && c.st.input_level == 1; },
     row_include},
    {"clear", [](const loop_context& c) { return begins(w1(c), "cle"); }, row_clear},
    {"help", [](const loop_context& c) { return begins(w1(c), "hel"); }, row_help},
    {"blank line", [](const loop_context& c) { return w1(c)[0] == ' '; }, row_nothing},
    {"stop", [](const loop_context& c) {
         return begins(w1(c), "sto") || begins(w1(c), "qui") || begins(w1(c), "exi") || begins2(w1(c), "by"); },
     row_stop},
    {"anything else", [](const loop_context&) { return true; }, row_problematic},
};

}  // namespace

after_row dispatch(loop_context& cx) {
    for (const dispatch_row& row : table)
        if (row.matches(cx)) return row.run(cx);
    // Not reached while the table ends with a row that matches every line.
    return after_row::next_line;
}

}  // namespace kr
