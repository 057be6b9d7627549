// KAV_TEST, KAV_OSC and SPEC_256, the scope programs: the one main of the
// three, each linked with the library of its own engine (<name>_lib) that
// the tests link too.
#include "KAV5APPS/scope_program.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return scope::scope_main(argc, argv); });
}
