// Fuzz target: the companion tools' readers of a run's two files, the checks of kinroll-check and
// the writers of kinroll-export (PLINK text and binary, Merlin, the VCF coding and side files, the
// genotype exports' view of the run), in-process, on arbitrary bytes.
//
// Input: the script, then a line "@@", then the pedigree file (without that line, the whole input
// is the script and the pedigree file is empty), and maybe another line "@@" and a run record. Besides running without a fault, a read failure
// must name its file, the table must keep its statuses to the four words, and every row must say
// CHECK when the file holds no families.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/check/check_record.h"
#include "tools/check/check_table.h"
#include "tools/export/merlin_export.h"
#include "tools/export/plink_binary.h"
#include "tools/export/plink_export.h"
#include "tools/export/twin_table.h"
#include "tools/export/vcf_export.h"
#include "tools/reader/genotype_view.h"
#include "tools/reader/run_files.h"
#include "tools/reader/run_record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n@@\n");
    const std::string script_text(cut == std::string_view::npos ? input : input.substr(0, cut + 1));
    std::string pedigree_text(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 4));
    std::string record_text;
    if (const size_t second = pedigree_text.find("\n@@\n"); second != std::string::npos) {
        record_text = pedigree_text.substr(second + 4);
        pedigree_text.resize(second + 1);
    }

    kr::run_script script;
    kr::read_failure fail;
    std::istringstream sin(script_text);
    if (!kr::read_script(sin, "f.in", script, fail)) {
        if (kr::describe(fail).rfind("f.in", 0) != 0) std::abort();
        return 0;
    }
    kr::pedigree_data ped;
    std::istringstream pin(pedigree_text);
    const bool read_ok = kr::read_pedigree(pin, "f.ped", script, ped, fail);
    // Every line with a blank at its end is read by its fields, never by kinroll's columns: the
    // same persons and alleles, or the same refusal; and the scan of the traits alone gives the
    // persons' number and trait total, bit for bit.
    {
        std::string by_fields;
        for (size_t at = 0; at < pedigree_text.size();) {
            const size_t end = std::min(pedigree_text.find('\n', at), pedigree_text.size());
            by_fields.append(pedigree_text, at, end - at).append(" \n");
            at = end + 1;
        }
        kr::pedigree_data other;
        kr::read_failure other_fail;
        std::istringstream oin(by_fields);
        const bool other_ok = kr::read_pedigree(oin, "f.ped", script, other, other_fail);
        if (other_ok != read_ok) std::abort();
        if (!read_ok && kr::describe(fail) != kr::describe(other_fail)) std::abort();
        if (read_ok) {
            if (other.persons.size() != ped.persons.size() || other.alleles != ped.alleles) std::abort();
            kr::trait_total whole, scanned;
            for (size_t i = 0; i < ped.persons.size(); ++i) {
                const kr::person_record &a = ped.persons[i], &b = other.persons[i];
                if (a.famno != b.famno || a.id != b.id || a.father_index != b.father_index || a.sex != b.sex ||
                    a.twin != b.twin || std::memcmp(&a.trait, &b.trait, sizeof a.trait) != 0 || a.trait_text != b.trait_text)
                    std::abort();
                whole.persons += 1;
                whole.sum += a.trait;
            }
            std::istringstream sin2(pedigree_text);
            if (!kr::scan_traits(sin2, script, scanned) || scanned.persons != whole.persons ||
                std::memcmp(&scanned.sum, &whole.sum, sizeof whole.sum) != 0)
                std::abort();
        }
    }
    if (!read_ok) {
        if (kr::describe(fail).rfind("f.ped:", 0) != 0) std::abort();
        return 0;
    }

    for (bool selected : {false, true}) {
        kr::check_options opt;
        opt.selected = selected;
        const std::vector<kr::check_row> rows = kr::run_checks(script, ped, opt);
        for (const kr::check_row& r : rows)
            if (r.status != "ok" && r.status != "CHECK" && r.status != "nominal" && r.status != "-") std::abort();
        if (ped.families.empty() && kr::rows_with_status(rows, "CHECK") == 0) std::abort();
        std::ostringstream table;
        kr::print_check_table(table, script, ped, rows);
    }

    // The checks with a run record, as kinroll-check takes it up.
    if (!record_text.empty()) {
        kr::run_record record;
        std::istringstream rin(record_text);
        if (!kr::read_run_record(rin, "f.run", record, fail)) {
            if (kr::describe(fail).rfind("f.run", 0) != 0) std::abort();
        } else {
            kr::run_script with = script;
            std::string mismatch;
            kr::check_options opt;
            kr::take_record_summary(record, with.summary, mismatch);
            kr::take_record_options(record, opt);
            std::vector<kr::check_row> rows = kr::run_checks(with, ped, opt);
            kr::record_rows(rows, &record, ped, std::string(64, '0'), mismatch);
            for (const kr::check_row& r : rows)
                if (r.status != "ok" && r.status != "CHECK" && r.status != "nominal" && r.status != "-") std::abort();
            std::ostringstream table;
            kr::print_check_table(table, with, ped, rows);
        }
    }

    std::ostringstream out;
    kr::write_twin_table(out, script, ped);
    if (kr::vcf_refusal(script, ped).empty()) {
        kr::write_vcf_pheno(out, script, ped);
        kr::write_vcf_ped(out, script, ped);
        kr::write_vcf_psam(out, script, ped);
    }
    // The genotype writers on the run as they see it: with and without the trait locus, the
    // co-twin typed or not.
    for (const bool with_qtl : {false, true}) {
        kr::genotype_choice choice;
        choice.with_qtl = with_qtl;
        choice.cotwin_missing = with_qtl;
        kr::run_script gscript;
        kr::pedigree_data gped;
        kr::genotype_view(script, ped, choice, gscript, gped);
        if (gped.ncols != static_cast<int>(gscript.columns.size()) || gped.persons.size() != ped.persons.size())
            std::abort();
        const kr::allele_excess e = kr::multiallelic_columns(gped);
        if (e.columns == 0) {
            kr::write_plink_ped(out, gscript, gped);
            kr::write_plink_map(out, kr::plink_map(gscript));
            kr::write_plink_cov(out, gped);
            kr::write_plink_bed(out, gped);
            kr::write_plink_bim(out, kr::plink_map(gscript), gped);
            kr::write_plink_fam(out, gscript, gped);
        }
        if (kr::merlin_refusal(gscript).empty()) {
            kr::write_merlin_dat(out, gscript);
            kr::write_merlin_ped(out, gscript, gped);
            kr::write_merlin_map(out, gscript);
        }
        if (kr::vcf_refusal(gscript, gped).empty()) {
            for (int c = 0; c < gped.ncols; ++c) kr::vcf_allele(kr::vcf_top_allele(gscript, gped, c));
            kr::vcf_index_for(kr::vcf_form::bgzf, gscript);
        }
    }
    return 0;
}
