// The frame cycle shared by the scope programs' models (KAVTEST, KAVOSC,
// SPEC256): at its start the model writes 2 into the block's +0 (no frame
// yet); it writes a frame and then 1 there; the host reads the frame and
// writes 2 there, which asks for the next one. A frame is done kDefaultModelWork port accesses (or the number a test set) after it
// was asked for; the host's attention is never held meanwhile.
#include "vboard/model.h"

namespace vboard {

// The program starts by marking its flag "no frame yet", so that a host's
// first poll finds 2 and waits rather than whatever the word held.
void scope_start(Board& board, const ScopeProgram& program)
{
    write_word(board, program.block, 2);
    begin_job(board, false);
}

void scope_write(Board& board, const ScopeProgram& program, uint32_t address, uint32_t value)
{
    if (address == program.block && value == 2)
        begin_job(board, false);
}

void scope_finish(Board& board, const ScopeProgram& program)
{
    program.make_frame(board);
    write_word(board, program.block, 1);
}

} // namespace vboard
