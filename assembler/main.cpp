// KAV5A: assembles one DSP source file into a loadable .KAV list file, or
// runs the disassembler self-test.
#include "assembler/kav5a.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    return platform::run_program([&] { return kav5a::Asm_Finish(kav5a::run(argc, argv)); });
}
