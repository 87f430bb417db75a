// The help listing: 37 fixed lines in seven statements.
#include "interp/help.h"

#include "text/streams.h"

namespace kr {

void help_listing() {
    write_with_layout(stream_console, "(a)", {"* MODEL SETTINGS *",
                                 "set mean <trait mean>",
                                 "set prevalence <prev> [...<prevN>]",
                                 "set va <additive variance> [vq [vc [ve]]]",
                                 "set vc <shared environmental variance>",
                                 "set ve <unshared environmental variance>",
                                 "set vq <QTL additive variance>"});
    write_with_layout(stream_console, "(a)", {"set xlinked [on|off]",
                                 "set pen <mu11> <mu12> <mu22> [<male_mu1> <male_mu2>] "});
    write_with_layout(stream_console, "(a,a)", {"set qtl <map position (cM)> [<increasing allele frequency> ",
                                   "[<QTL additive variance>]]"});
    write_with_layout(stream_console, "(a)", {"set nqtl <no. of polygenes in finite polygenic model>",
                                 "set map <marker map position 1 (cM)>...<marker map position N>",
                                 "set nall <no. of marker alleles>|perfect",
                                 "set fre <marker allele freq 1> <freq 2>..."});
    write_with_layout(stream_console, "(a)", {"set nfam <no. of nuclear families to be simulated>",
                                 "set mzfam <no. of MZ families>",
                                 "set halfsibs <no. of families with half-sibs>",
                                 "set nsibs <no. of children per family>"});
    write_with_layout(stream_console, "(a)", {"* SUMMARIZE MODEL *",
                                 "list|ls|show map",
                                 "* SIMULATION *",
                                 "set print|plevel 0|1|2",
                                 "set high <num probands> <thresh above>",
                                 "set low <num probands> <thresh below>",
                                 "write loc <Linkwise script> [<pedigree file name>]",
                                 "simulate|write <pedigree file name> [nfam [nsibs [mzfam]]]"});
    write_with_layout(stream_console, "(a)", {"* MISCELLANEOUS *",
                                 "set seeds <seed1> <seed2> <seed3>",
                                 "set echo on|off ",
                                 "set prompt on|off",
                                 "time",
                                 "!|#  <comment line>",
                                 "%|$ <shell command to be run>",
                                 "include <command file>",
                                 "clear all settings",
                                 "help",
                                 "stop|quit"});
}

}  // namespace kr
