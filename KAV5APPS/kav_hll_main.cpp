// KAV_HLL, which follows a running target program in its C source.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/kav_hll.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return kav_hll::kav_hll_main(argc, argv); });
}
