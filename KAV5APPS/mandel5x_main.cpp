// MANDEL5X, the Mandelbrot set drawn by the board.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/mandel5x.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return mandel5x::mandel5x_main(argc, argv); });
}
