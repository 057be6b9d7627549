// The frame cycle shared by the scope programs' models (KAVTEST, KAVOSC,
// SPEC256): at its start the model writes 2 into the block's +0 (no frame
// yet); it writes a frame and then 1 there; the host reads the frame and
// writes 2 there, which asks for the next one.
//
// While the board paces, a frame takes the converter's time for its samples
// at the receive rate of the block's settings, and the program holds the
// host's attention until the frame is in place: the host then waits on the
// acknowledge of its strobe (the programs sleep between looks there) rather
// than read the flag again and again. Unpaced, a frame takes
// kDefaultModelWork port accesses (or the number a test set) and the
// attention is never held, so the host sees the flag go from 2 to 1.
#include "vboard/model.h"

namespace vboard {
namespace {

void begin_frame(Board& board, const ScopeProgram& program)
{
    const uint32_t control = read_word(board, program.block + 4);
    const double rate = mek_rates(board, program.block + 2, control).fadc;
    begin_job(board, model_paced(board), program.samples / rate);
}

} // namespace

// The program starts by marking its flag "no frame yet", so that a host's
// first poll finds 2 and waits rather than whatever the word held.
void scope_start(Board& board, const ScopeProgram& program)
{
    write_word(board, program.block, 2);
    begin_frame(board, program);
}

void scope_write(Board& board, const ScopeProgram& program, uint32_t address, uint32_t value)
{
    if (address == program.block && value == 2)
        begin_frame(board, program);
}

void scope_finish(Board& board, const ScopeProgram& program)
{
    program.make_frame(board);
    write_word(board, program.block, 1);
}

} // namespace vboard
