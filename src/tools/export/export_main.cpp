// kinroll-export: a simulated run as PLINK text and binary files, VCF/BCF, Merlin's files and a wide twin table.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "text/file_names.h"
#include "text/number_words.h"
#include "tools/export/export_options.h"
#include "tools/export/merlin_export.h"
#include "tools/export/plink_binary.h"
#include "tools/export/plink_export.h"
#include "tools/export/twin_table.h"
#include "tools/export/vcf_export.h"
#include "tools/reader/genotype_view.h"
#include "tools/reader/map_run.h"
#include "tools/reader/output_file.h"
#include "tools/reader/record_shapes.h"
#include "tools/reader/run_record_reader.h"
#include "tools/reader/run_files.h"
#include "tools/reader/standard_output.h"
#include "tools/reader/tool_version.h"

namespace {

// The short form of a usage error (its bytes are pinned by the tools' usage case; --help has all).
constexpr const char* usage_text =
    "usage: kinroll-export SCRIPT [--plink PREFIX] [--bfile PREFIX] [--vcf FILE] [--merlin PREFIX]\n"
    "                             [--twins FILE] [--pedigree FILE] [--with-qtl] [--cotwin twin|missing]\n";

constexpr const char* help_text =
    "kinroll-export: write a simulated run in the forms other programs read.\n"
    "\n"
    "usage: kinroll-export SCRIPT|RECORD [--plink PREFIX] [--bfile PREFIX] [--vcf FILE] [--merlin PREFIX]\n"
    "                      [--twins FILE] [--pedigree FILE] [--map FILE] [--with-qtl] [--cotwin twin|missing]\n"
    "\n"
    "SCRIPT is the Linkwise script that `write loc` wrote; its locus lines declare the columns\n"
    "of the pedigree file, which its \"read pedigree\" line names (looked for next to the script,\n"
    "then in the current directory). At least one output is needed; any may be combined.\n"
    "\n"
    "A run record (PREFIX.run, `set record on`) given in place of SCRIPT is the run's script too\n"
    "(a run on a map file of more than one chromosome or 999 markers has no other): the columns of\n"
    "the pedigree file it names come from the record and, for a run of `read map`, from the map\n"
    "file it names (beside the record, else as named, or --map FILE), which must be the file the\n"
    "run read (its SHA-256 in the record). Each locus is then written on its chromosome of the map\n"
    "file, by the file's name (PLINK reads 1-22, X, Y, XY, MT and chr1 ...), at the file's base\n"
    "pair (without one: 1 Mb per cM from the chromosome's start, as kinroll's own .bim; the trait\n"
    "locus between its neighbours), a VCF contig for each; males haploid on an X; the polygenes\n"
    "unplaced (chromosome 0, positions 1, 2, ...). A run whose genotypes went to PLINK, BCF or VCF\n"
    "files (`set genotypes`) has no markers in its pedigree file: the exports then hold its\n"
    "persons and trait (and the trait locus and polygenes of its print level), and say so.\n"
    "\n"
    "The genotype exports (--plink, --bfile, --vcf, --merlin) hold the markers and polygenes of the\n"
    "pedigree file; the trait locus \"qtl\" only with --with-qtl (its genotypes stay in the pedigree\n"
    "file and in the VCF's trait sidecar). In them the co-twin of an MZ pair, whose markers the\n"
    "pedigree file leaves untyped, carries its twin's genotypes, phased as the twin's (MZ twins are\n"
    "identical; --cotwin missing writes them untyped as the pedigree file has them).\n"
    "\n"
    "  --plink PREFIX   PREFIX.ped and PREFIX.map for PLINK 1.9, and PREFIX.cov (FID IID MZTWIN,\n"
    "                   MZTWIN 1 for both members of an MZ pair). Markers on chromosome 1, or 23\n"
    "                   when the script declares \"xmarker\"; position in Morgans (cM / 100) and a\n"
    "                   nominal base-pair position of 1 Mb per cM; polygenes on chromosomes 2, 3, ...\n"
    "                   Every variant must have at most two alleles (simulate with `set nall 2`).\n"
    "  --bfile PREFIX   PREFIX.bed (SNP-major), PREFIX.bim and PREFIX.fam: the PLINK binary form of\n"
    "                   the same samples, variants and phenotypes; at most two alleles per variant.\n"
    "  --vcf FILE       VCF 4.3 (FILE.vcf.gz bgzipped with a tabix index FILE.vcf.gz.tbi, or CSI\n"
    "                   when a position is beyond tabix's 2^29 - 1; FILE.bcf BCF with FILE.bcf.csi;\n"
    "                   any other name plain VCF; - standard output). Samples FAM_PERSON, phased\n"
    "                   father|mother, alleles 1 2 3 4 as A C G T and 5 ... as <M5> ..., chromosome 1\n"
    "                   or X (hemizygous males haploid). Beside it: FILE.pheno.tsv (FID IID SEX TWIN\n"
    "                   TRAIT, and QTL: the copies of the trait locus's allele 2, when the pedigree\n"
    "                   file has it); FILE.ped (family, sample, father, mother, sex, phenotype) for\n"
    "                   bcftools +mendelian -p FILE.ped and +trio-switch-rate -- -p FILE.ped;\n"
    "                   FILE.psam (#FID IID PAT MAT SEX TRAIT, IID the sample) for plink2 --vcf FILE\n"
    "                   --psam FILE.psam, which then has the parents, sexes and trait. Index and\n"
    "                   side files only beside a file, not a device or a pipe.\n"
    "  --merlin PREFIX  PREFIX.ped, PREFIX.dat and PREFIX.map for Merlin: T or A trait, Z zygosity\n"
    "                   (1 for both members of an MZ pair, 0 for everybody else), M markers. An\n"
    "                   X-linked run is written for MINX (chromosome X, males homozygous) and\n"
    "                   refused when it has polygene columns.\n"
    "  --twins FILE     the twin table: fam zyg zygosity trait_T1 trait_T2 sex_T1 sex_T2,\n"
    "                   tab-separated; zyg MZ for the MZ pair of an MZ family, DZ for the first\n"
    "                   two children of a family of one couple; zygosity MZFF, MZMM, DZFF, DZMM\n"
    "                   or DZOS (opposite sexes); a two-class trait as 0/1 (- standard output).\n"
    "                   A run of family shapes (its record beside the pedigree file): each\n"
    "                   shape's MZ zygotes and DZ pairs, the first two members of a larger one.\n"
    "  --pedigree FILE  read this pedigree file in place of the one the script names.\n"
    "  --map FILE       the map file of a run record's `read map`, in place of the one it names.\n"
    "  --with-qtl       keep the trait locus among the variants of the genotype exports.\n"
    "  --cotwin FORM    twin (the default): the co-twin carries its twin's genotypes; missing: its\n"
    "                   markers untyped (0 0, 0/0, .|.), as in the pedigree file.\n"
    "  --no-vcf-pedigree  no ##PEDIGREE lines in the VCF's header (a line for every person with\n"
    "                   parents: large cohorts are written faster and in less memory without them;\n"
    "                   the side file FILE.ped still has the pedigree).\n"
    "  --help           this text.\n"
    "  --version        the version of the tool.\n"
    "\n"
    "The outputs are replaced all together or not at all: each file is written to a temporary\n"
    "file beside it, and only when every output is written (and the right to replace each is\n"
    "checked) are they renamed into place, signals held back meanwhile; each old file is kept\n"
    "aside until every rename has succeeded and put back if one fails, so a failure leaves every\n"
    "file that was there before. A device, a pipe or standard output is written directly and\n"
    "never removed. Every failure to write names the file and the system's reason (a file-size\n"
    "limit too: \"File too large\").\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  2  a usage error (also an output or side file named twice, or named like an input file)\n"
    "  3  a file cannot be read or does not match its script, the data cannot be held by a format\n"
    "     (a marker with more than two alleles for PLINK, an X-linked run with polygenes for\n"
    "     Merlin, --with-qtl for a pedigree file without the trait locus), or an output (standard\n"
    "     output included) cannot be written (the message says why); no file is replaced then\n";

constexpr int status_usage = 2;
constexpr int status_file = 3;

int usage(const std::string& why) {
    std::cerr << "kinroll-export: " << why << '\n' << usage_text;
    return status_usage;
}

int file_failure(const std::string& message) {
    std::cerr << "kinroll-export: " << message << '\n';
    return status_file;
}

// One file to write: its name and how to write it (none when another output's writer makes it).
// A text output written a family at a time: the family as the file has it, the genotype
// exports' view of it, and whether it is the first (its file's header is due).
using family_writer = std::function<void(std::ostream&, const kr::pedigree_data&, const kr::pedigree_data&, bool)>;

// One file to write: its name and how to write it whole (none when another output's writer makes
// it), or a family at a time, in the one reading that writes every such file.
struct planned_output {
    std::string name;
    std::function<bool(kr::output_file&, kr::output_failure&)> write;
    family_writer each_family;
    bool view = false;  // each_family reads the genotype view
};

planned_output text_output(const std::string& name, std::function<void(std::ostream&)> write) {
    return {name, [write](kr::output_file& f, kr::output_failure& fail) { return kr::write_stream(f, write, fail); }, {}, false};
}

planned_output family_output(const std::string& name, family_writer write, bool view = false) {
    return {name, {}, std::move(write), view};
}

// The streams of files[at], files[at + 1], ... opened one inside the other, then `write` with all of them.
bool write_together(const std::vector<kr::output_file*>& files, size_t at, std::vector<std::ostream*>& streams,
                    const std::function<void(const std::vector<std::ostream*>&)>& write, kr::output_failure& failure) {
    if (at == files.size()) {
        write(streams);
        return true;
    }
    bool inner = true;
    const bool outer = kr::write_stream(*files[at], [&](std::ostream& o) {
        streams.push_back(&o);
        inner = write_together(files, at + 1, streams, write, failure);
    }, failure);
    return inner && outer;
}

bool is_regular_or_new(const std::string& name) {
    if (name == "-") return false;
    struct stat st;
    return stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// The most bytes of genotypes a reading of the file holds for the variant-major outputs (.bed,
// VCF): two a genotype, so that memory does not grow with the file (4 million persons hold four
// variants); a larger run is read once a block of variants. KINROLL_EXPORT_BLOCK_BYTES sets another size (tests read small runs in many blocks).
size_t genotype_block_bytes() {
    const char* set = std::getenv("KINROLL_EXPORT_BLOCK_BYTES");
    int64_t bytes = 0;
    if (set != nullptr && kr::whole_number(set, 1, int64_t(1) << 40, bytes)) return static_cast<size_t>(bytes);
    return size_t(32) << 20;
}

// Writes the outputs that `options` asks for, all or none; the exit status. The pedigree file is
// read family by family: once for what the formats must know first (the persons, the alleles of
// each column, what a format cannot hold, the VCF's samples, the genotypes of .bed and VCF while
// they fit one block), writing the outputs of a family at a time as it goes, then, when the
// genotypes did not fit, once for each block of variants.
int run_export(const kr::export_options& options) {
    const std::string &plink_prefix = options.plink, &bfile_prefix = options.bfile, &vcf_path = options.vcf,
                      &merlin_prefix = options.merlin, &twins_path = options.twins;
    const kr::genotype_choice& choice = options.choice;
    kr::run_script script;
    kr::read_failure fail;
    std::string path;
    // A run record in place of the script is its script too: a run on a map file of several
    // chromosomes or more than 999 markers has no other.
    const bool record_as_script = kr::looks_like_run_record(options.script);
    std::string map_path;      // the map file of a run record's `read map`, an input too
    std::string markers_note;  // a run whose pedigree file has no markers says so in its report
    if (record_as_script) {
        kr::run_record record;
        kr::run_map map;
        if (!kr::read_run_record(options.script, record, fail)) return file_failure(kr::describe(fail));
        const bool on_map = kr::record_has_map_file(record);
        if (on_map && !kr::read_run_map(record, options.map, map, fail)) return file_failure(kr::describe(fail));
        if (on_map) map_path = map.path;
        if (on_map && !map.same) return file_failure(map.note + ": give the run's map file with --map FILE. Nothing written.");
        kr::script_of_record(record, on_map ? &map : nullptr, script);
        if (record.settings.genotypes != kr::genotypes_text) {
            const int32_t g = record.settings.genotypes;
            const char* files = g == kr::genotypes_bed ? ".bed, .bim and .fam" : g == kr::genotypes_bcf ? ".bcf" : ".vcf.gz";
            markers_note = "No markers exported: the run wrote its genotypes to " +
                           kr::run_file_name(script.pedigree_name, "") + files + " (set genotypes " +
                           kr::genotype_format_word(g) + "), not to its pedigree file\n";
        }
    } else if (!options.map.empty()) {
        return usage("--map without a run record in place of the script");
    }
    {
        std::ifstream in;
        if ((!record_as_script && !kr::read_script_file(options.script, script, fail)) ||
            !kr::open_pedigree(script, options.pedigree, in, path, fail))
            return file_failure(kr::describe(fail));
    }
    // A run of family shapes: its record beside the pedigree file names the twins of each shape.
    std::vector<kr::record_shape> shapes;
    if (!twins_path.empty() && kr::looks_like_run_record(kr::record_beside(path))) {
        kr::run_record record;
        if (!kr::read_run_record(kr::record_beside(path), record, fail)) return file_failure(kr::describe(fail));
        if (!record.facts.shapes.empty() && !kr::parse_record_shapes(record.facts.shapes, shapes))
            return file_failure(record.path + ": the shapes field cannot be read. Nothing written.");
    }
    if (choice.with_qtl && kr::trait_locus_column(script) < 0)
        return file_failure("--with-qtl: " + path + " has no trait locus column (" + script.path +
                            " declares none: simulate at print level 1 or 2, set print 1). Nothing written.");
    // The genotype exports' run: the trait locus left out unless asked for, co-twins typed.
    const kr::run_script gscript = kr::genotype_script(script, choice);
    bool read_ok = true;
    auto families = [&](const kr::family_visit& visit) {
        read_ok = read_ok && kr::read_families(script, path, visit, fail);
        return read_ok;
    };
    kr::pedigree_data gfamily;
    auto genotype_families = [&](const std::function<void(const kr::pedigree_data&)>& visit) {
        return families([&](const kr::pedigree_data& family, const kr::family_record&) {
            kr::genotype_family(script, family, choice, gfamily);
            visit(gfamily);
        });
    };

    // What the formats must know before the files of variants are written: the persons, the
    // alleles of each column and a hemizygous male's two copies (unless only the Merlin files and
    // the twin table are asked for, which need none of it), and the VCF's samples.
    long persons = 0, family_count = 0;
    kr::allele_census census;
    census.seen.assign(gscript.columns.size(), kr::allele_set());
    std::string vcf_why;
    bool hemizygous = false;
    for (size_t c = 0; c < script.columns.size(); ++c) hemizygous = hemizygous || kr::vcf_hemizygous_column(script, static_cast<int>(c));
    const bool census_needed = !plink_prefix.empty() || !bfile_prefix.empty() || !vcf_path.empty();
    // The view's columns hold the run's alleles: a co-twin given its twin's adds none.
    kr::allele_census run_census;
    run_census.seen.assign(script.columns.size(), kr::allele_set());
    kr::vcf_samples vcf_samples;
    std::vector<bool> vcf_males;
    bool vcf_gathered = true;

    const std::vector<kr::plink_variant> map = kr::plink_map(gscript);
    // The variant-major outputs' blocks: as many variants as genotype_block_bytes holds (set once
    // the persons are counted).
    int block_variants = 1;
    auto fill = [&](kr::genotype_rows& rows) {
        int first_person = 0;
        return genotype_families([&](const kr::pedigree_data& g) {
            kr::add_genotype_rows(rows, g, first_person);
            first_person += static_cast<int>(g.persons.size());
        });
    };
    // Every variant's rows filled in the census's reading while they fit one block (then no
    // reading of their own); else a reading a block.
    const int ncols = static_cast<int>(gscript.columns.size());
    const size_t block_bytes = genotype_block_bytes();
    kr::genotype_rows prefilled;
    bool prefilling = (!bfile_prefix.empty() || !vcf_path.empty()) && ncols > 0;
    if (prefilling) prefilled.size_for(0, 0, ncols);
    kr::pedigree_data pfamily;
    auto block = [&](int first, int count, kr::genotype_rows& scratch) -> const kr::genotype_rows* {
        if (prefilling && first == 0 && count == ncols && prefilled.persons == persons) return &prefilled;
        scratch.size_for(static_cast<int>(persons), first, count);
        return fill(scratch) ? &scratch : nullptr;
    };
    kr::twin_rows twin_counts;
    std::vector<planned_output> plan;
    if (!plink_prefix.empty()) {
        plan.push_back(family_output(plink_prefix + ".ped", [&](std::ostream& o, const kr::pedigree_data&, const kr::pedigree_data& g,
                                                                bool) { kr::write_plink_ped(o, gscript, g); }, true));
        plan.push_back(text_output(plink_prefix + ".map", [&](std::ostream& o) { kr::write_plink_map(o, map); }));
        plan.push_back(family_output(plink_prefix + ".cov", [](std::ostream& o, const kr::pedigree_data& f, const kr::pedigree_data&,
                                                               bool first) { kr::write_plink_cov(o, f, first); }));
    }
    if (!bfile_prefix.empty()) {
        plan.push_back(text_output(bfile_prefix + ".bed", [&](std::ostream& o) {
            std::vector<kr::bim_alleles> alleles;
            for (size_t c = 0; c < gscript.columns.size(); ++c) alleles.push_back(kr::column_alleles(census, static_cast<int>(c)));
            kr::write_plink_bed_magic(o);
            kr::genotype_rows scratch;
            for (int c = 0; c < ncols && read_ok; c += block_variants) {
                const kr::genotype_rows* rows = block(c, std::min(block_variants, ncols - c), scratch);
                if (rows != nullptr) kr::write_plink_bed_rows(o, *rows, alleles);
            }
        }));
        plan.push_back(text_output(bfile_prefix + ".bim", [&](std::ostream& o) { kr::write_plink_bim(o, map, census); }));
        plan.push_back(family_output(bfile_prefix + ".fam", [&](std::ostream& o, const kr::pedigree_data& f, const kr::pedigree_data&,
                                                                bool) { kr::write_plink_fam(o, script, f); }));
    }
    // The index is made while the data are written: its writer is the data's.
    std::string vcf_index_name;
    bool vcf_beside_a_file = false;
    std::vector<kr::output_file*> files;
    if (!vcf_path.empty()) {
        const kr::vcf_form form = kr::vcf_form_of(vcf_path);
        const kr::vcf_index index = kr::vcf_index_for(form, gscript);
        vcf_beside_a_file = is_regular_or_new(vcf_path);
        const size_t index_at = vcf_beside_a_file && !index.suffix.empty() ? plan.size() + 1 : 0;
        plan.push_back({vcf_path, [&, form, index, index_at](kr::output_file& f, kr::output_failure& failure) {
                            const std::string index_path = index_at > 0 ? kr::library_path(*files[index_at]) : "";
                            std::string reason;
#if KINROLL_EXPORT_VCF
                            kr::vcf_run run;
                            run.persons = static_cast<int>(persons);
                            for (size_t c = 0; c < gscript.columns.size(); ++c)
                                run.tops.push_back(kr::vcf_top_allele(gscript, census, static_cast<int>(c)));
                            run.block_variants = block_variants;
                            run.samples = &vcf_samples;
                            run.males = &vcf_males;
                            run.block = block;
                            if (kr::write_vcf(kr::library_path(f), form, index_path, index.min_shift, gscript, run, reason))
                                return true;
#endif
                            if (!read_ok) return true;  // reported below, as a reading's failure
                            failure = {f.name, reason};
                            return false;
                        },
                        {}, false});
        if (index_at > 0) {
            vcf_index_name = vcf_path + index.suffix;
            plan.push_back({vcf_index_name, nullptr, {}, false});
        }
        if (vcf_beside_a_file) {
            plan.push_back(family_output(vcf_path + ".pheno.tsv", [&](std::ostream& o, const kr::pedigree_data& f,
                                                                     const kr::pedigree_data&, bool first) {
                kr::write_vcf_pheno(o, script, f, first);
            }));
            plan.push_back(family_output(vcf_path + ".ped", [&](std::ostream& o, const kr::pedigree_data& f, const kr::pedigree_data&,
                                                               bool) { kr::write_vcf_ped(o, script, f); }));
            plan.push_back(family_output(vcf_path + ".psam", [&](std::ostream& o, const kr::pedigree_data& f,
                                                                const kr::pedigree_data&, bool first) {
                kr::write_vcf_psam(o, script, f, first);
            }));
        }
    }
    if (!merlin_prefix.empty()) {
        plan.push_back(family_output(merlin_prefix + ".ped", [&](std::ostream& o, const kr::pedigree_data&, const kr::pedigree_data& g,
                                                                 bool) { kr::write_merlin_ped(o, gscript, g); }, true));
        plan.push_back(text_output(merlin_prefix + ".dat", [&](std::ostream& o) { kr::write_merlin_dat(o, gscript); }));
        plan.push_back(text_output(merlin_prefix + ".map", [&](std::ostream& o) { kr::write_merlin_map(o, gscript); }));
    }
    if (!twins_path.empty())
        plan.push_back(family_output(twins_path, [&](std::ostream& o, const kr::pedigree_data& f, const kr::pedigree_data&, bool first) {
            const kr::twin_rows n = kr::write_twin_table(o, script, f, shapes, first);
            twin_counts.mz += n.mz;
            twin_counts.dz += n.dz;
        }));

    // An output that is one of the two input files would destroy it (kinroll's t.ped and a PLINK
    // prefix t, say); two outputs of one name would overwrite each other.
    std::string clash;
    for (size_t i = 0; i < plan.size() && clash.empty(); ++i) {
        const std::string& o = plan[i].name;
        for (const std::string& input : {script.path, path, map_path})
            if (clash.empty() && !input.empty() && kr::same_file(o, input)) clash = o + " would overwrite the input file " + input + ": choose another name";
        for (size_t j = 0; j < i && clash.empty(); ++j)
            if (kr::same_file(o, plan[j].name)) clash = o + " is named for two outputs: choose another name";
    }
    const std::string merlin_why = merlin_prefix.empty() ? "" : kr::merlin_refusal(script);

    // Every output opened first; the outputs written a family at a time are written in the reading
    // that counts the census, when nothing is written directly (a device, a pipe or standard output
    // would take bytes before a refusal of the data) and nothing is refused already; then the files
    // of variants, then all renamed into place. A reading that fails on the way (the file changed
    // meanwhile) replaces nothing. The reports keep their order: the data's refusals, the names,
    // the outputs that cannot be opened, the writes.
    kr::output_set outputs;
    kr::output_failure failure, open_failure;
    bool opened = clash.empty();
    bool to_standard_output = false, direct = false;
    for (size_t i = 0; i < plan.size() && opened; ++i) {
        kr::output_file* f = kr::open_output(outputs, plan[i].name, open_failure);
        opened = f != nullptr;
        if (!opened) break;
        to_standard_output = to_standard_output || f->standard_output;
        direct = direct || f->direct;
        files.push_back(f);
    }
    std::vector<kr::output_file*> together;
    std::vector<const family_writer*> writers;
    bool view = false;
    for (size_t i = 0; i < files.size(); ++i)
        if (plan[i].each_family) {
            together.push_back(files[i]);
            writers.push_back(&plan[i].each_family);
            view = view || plan[i].view;
        }
    auto census_family = [&](const kr::pedigree_data& family) {
        persons += static_cast<long>(family.persons.size());
        ++family_count;
        kr::add_alleles(run_census, family);
        if (!vcf_path.empty() && hemizygous && vcf_why.empty()) vcf_why = kr::vcf_refusal(script, family);
        if (!vcf_path.empty()) vcf_gathered = vcf_gathered && kr::vcf_gather(vcf_samples, vcf_males, family, !options.no_vcf_pedigree);
        if (prefilling) {
            const int at = prefilled.persons;
            prefilled.extend(at + static_cast<int>(family.persons.size()));
            if (prefilled.bytes() > block_bytes) {
                prefilling = false;
                prefilled = kr::genotype_rows();
            } else {
                kr::genotype_family(script, family, choice, pfamily);
                kr::add_genotype_rows(prefilled, pfamily, at);
            }
        }
    };
    // The outputs written a family at a time, all in one reading (a file of no families: their
    // headers alone), with the census when it is read with them.
    bool written = true;
    auto write_families = [&](bool with_census) {
        std::vector<std::ostream*> streams;
        long counted = 0, counted_families = 0;
        written = write_together(together, 0, streams, [&](const std::vector<std::ostream*>& out) {
            bool first = true;
            families([&](const kr::pedigree_data& family, const kr::family_record&) {
                if (with_census) census_family(family);
                if (view) kr::genotype_family(script, family, choice, gfamily);
                for (size_t k = 0; k < writers.size(); ++k) (*writers[k])(*out[k], family, gfamily, first);
                first = false;
                counted += static_cast<long>(family.persons.size());
                ++counted_families;
            });
            if (first && read_ok)
                for (size_t k = 0; k < writers.size(); ++k) (*writers[k])(*out[k], kr::pedigree_data(), kr::pedigree_data(), true);
        }, failure);
        if (!census_needed) {
            persons = counted;
            family_count = counted_families;
        }
    };
    const bool at_once = opened && !direct && merlin_why.empty() && !together.empty();
    if (at_once && census_needed) {
        write_families(true);
    } else if (census_needed && !families([&](const kr::pedigree_data& family, const kr::family_record&) { census_family(family); })) {
        return file_failure(kr::describe(fail));
    }
    if (!read_ok) return file_failure(kr::describe(fail));
    const std::vector<int> kept = kr::genotype_columns(script, choice);
    for (size_t c = 0; c < kept.size(); ++c) census.seen[c] = run_census.seen[static_cast<size_t>(kept[c])];
    if (!plink_prefix.empty() || !bfile_prefix.empty()) {
        const kr::allele_excess e = kr::multiallelic_columns(census);
        if (e.columns > 0) {
            std::ostringstream m;
            m << gscript.columns[e.first].name << " has " << e.first_alleles << " alleles in " << path;
            if (e.columns > 1) m << " (and " << e.columns - 1 << " more markers have more than two)";
            m << "; PLINK 1.9 takes at most two alleles per variant: simulate with `set nall 2`. Nothing written.";
            return file_failure(m.str());
        }
    }
    if (!merlin_why.empty()) return file_failure("--merlin: " + merlin_why + ". Nothing written.");
    if (!vcf_why.empty()) return file_failure(vcf_why + ". Nothing written.");
    if (!clash.empty()) return usage(clash);
    if (!opened) return file_failure(open_failure.message());
    if (!vcf_gathered) return file_failure(vcf_path + ": cannot be written (the samples cannot be held in a temporary file)");
    if (!written) return file_failure(failure.message());
    block_variants = static_cast<int>(
        std::max<size_t>(1, block_bytes / sizeof(uint16_t) / std::max<size_t>(1, static_cast<size_t>(persons))));
    prefilling = prefilling && ncols <= block_variants;

    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].write && !plan[i].write(*files[i], failure)) return file_failure(failure.message());
        if (!read_ok) return file_failure(kr::describe(fail));
    }
    if (!together.empty() && !(at_once && census_needed)) {
        write_families(false);
        if (!read_ok) return file_failure(kr::describe(fail));
        if (!written) return file_failure(failure.message());
    }
    if (!kr::commit_outputs(outputs, failure)) return file_failure(failure.message());

    // The report goes to the error stream when an output took standard output.
    std::ostringstream report;
    if (!plink_prefix.empty())
        report << "Wrote " << plink_prefix << ".ped, .map and .cov: " << persons << " persons in " << family_count
               << " families, " << map.size() << " variants\n";
    if (!bfile_prefix.empty())
        report << "Wrote " << bfile_prefix << ".bed, .bim and .fam: " << persons << " persons, " << map.size()
               << " variants\n";
    if (!vcf_path.empty()) {
        // The side files as suffixes of the VCF's name: "v.vcf.gz with .tbi, .pheno.tsv, .ped and .psam".
        std::vector<std::string> sides;
        if (!vcf_index_name.empty()) sides.push_back(vcf_index_name.substr(vcf_path.size()));
        if (vcf_beside_a_file) sides.insert(sides.end(), {".pheno.tsv", ".ped", ".psam"});
        report << "Wrote " << vcf_path;
        for (size_t i = 0; i < sides.size(); ++i)
            report << (i == 0 ? " with " : i + 1 == sides.size() ? " and " : ", ") << sides[i];
        report << ": " << persons << " samples, " << map.size() << " variants\n";
    }
    if (!merlin_prefix.empty())
        report << "Wrote " << merlin_prefix << ".ped, .dat and .map: " << persons << " persons, " << map.size()
               << " markers\n";
    if (!plink_prefix.empty() || !bfile_prefix.empty() || !vcf_path.empty() || !merlin_prefix.empty()) report << markers_note;
    if (!twins_path.empty())
        report << "Wrote " << twins_path << ": " << twin_counts.mz << " MZ and " << twin_counts.dz << " DZ rows\n";
    if (to_standard_output) {
        std::cerr << report.str();
        return 0;
    }
    if (!kr::write_standard_output(report.str(), "kinroll-export")) return status_file;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit then ends a write with EFBIG, reported like any failed write, and the
    // temporary files are removed; by default the signal would end the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    kr::export_options o;
    const kr::tool_words w = kr::parse_export_options(argc, argv, o);
    switch (w.request) {
        case kr::tool_request::help:
            return kr::write_standard_output(help_text, "kinroll-export") ? 0 : status_file;
        case kr::tool_request::version:
            return kr::write_standard_output(kr::version_line("kinroll-export"), "kinroll-export") ? 0 : status_file;
        case kr::tool_request::usage:
            return usage(w.why);
        case kr::tool_request::run:
            break;
    }
#if !KINROLL_EXPORT_VCF
    if (!o.vcf.empty())
        return usage("--vcf: this kinroll-export was built without htslib (Debian: libhts-dev and pkg-config), "
                     "so it writes no VCF");
#endif
    return run_export(o);
}
