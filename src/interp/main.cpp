// The program's entry: runs the command loop.
#include "interp/command_loop.h"

int main() { return kr::command_loop(); }
