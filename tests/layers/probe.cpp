// One translation unit that includes one header, built against one layer's library by the layer tests.
#include KINROLL_PROBE_HEADER

int main() { return 0; }
