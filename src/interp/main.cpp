// The program kinroll: its command line, then the command loop.
#include "interp/program_arguments.h"

int main(int argc, char** argv) { return kr::run_program(argc, argv); }
