// kinroll-export's command line.
#include "tools/export/export_options.h"

namespace kr {

// Hands read_tool_words a table that ties each option to the field it fills, then checks what the
// table cannot express: the value of --cotwin, and that at least one output was asked for. Look at
// the returned request before using `o`, which can be partly filled when the request is a usage
// error.
tool_words parse_export_options(int argc, const char* const* argv, export_options& o) {
    std::string cotwin;
    tool_words w = read_tool_words(argc, argv,
                                   {{"--plink", &o.plink},
                                    {"--bfile", &o.bfile},
                                    {"--vcf", &o.vcf},
                                    {"--merlin", &o.merlin},
                                    {"--twins", &o.twins},
                                    {"--pedigree", &o.pedigree},
                                    {"--map", &o.map},
                                    {"--cotwin", &cotwin},
                                    {"--with-qtl", nullptr, &o.choice.with_qtl},
                                    {"--no-vcf-pedigree", nullptr, &o.no_vcf_pedigree}},
                                   o.script);
    if (w.request != tool_request::run) return w;
    if (!cotwin.empty() && cotwin != "twin" && cotwin != "missing")
        return {tool_request::usage, "--cotwin takes twin or missing, not " + cotwin};
    // Without --cotwin the string is still empty, which gives false, the same as an explicit twin.
    o.choice.cotwin_missing = cotwin == "missing";
    if (o.plink.empty() && o.bfile.empty() && o.vcf.empty() && o.merlin.empty() && o.twins.empty())
        return {tool_request::usage, "nothing to write: give --plink, --bfile, --vcf, --merlin or --twins"};
    return w;
}

}  // namespace kr
