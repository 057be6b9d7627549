// SPEC_512, the 256-bin spectrum analyzer.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/spec_512.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return spec_512::spec_512_main(argc, argv); });
}
