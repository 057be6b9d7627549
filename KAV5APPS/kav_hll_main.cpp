// KAV_HLL, which follows a running target program in its C source.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/kav_hll.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    return platform::run_program([&] { return kav_hll::kav_hll_main(argc, argv); });
}
