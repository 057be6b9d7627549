// KAV5A: assembles one DSP source file into a loadable .KAV list file, or
// runs the disassembler self-test.
#include "assembler/kav5a.h"

int main(int argc, char** argv)
{
    kav5a::Asm_Exit(kav5a::run(argc, argv));
}
