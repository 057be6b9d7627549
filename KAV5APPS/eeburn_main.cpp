// EEBURN, which copies a HEX boot image into the board's EEPROM.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/eeburn.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return eeburn::eeburn_main(argc, argv); });
}
