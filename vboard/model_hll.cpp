// Model of the source-line program that KAV_HLL follows (HLLDEMO.OUT, laid
// out in vboard/hll_program.h): at every halt while it runs the saved PC
// becomes the next address of kHllCycle, so that a follower that halts and
// resumes it sees the program move through its lines; a run from such a PC
// keeps the model attached, being inside the program.
#include "vboard/hll_program.h"
#include "vboard/model.h"

namespace vboard {
namespace {

struct HllState {
    uint32_t next; // index into kHllCycle
};

void halt(Board& board)
{
    auto& s = model_state<HllState>(board);
    write_word(board, kContextAddress + kCtxPC, kHllCycle[s.next]);
    s.next = (s.next + 1) % kHllCycle.size();
}

bool fits(const Board& board)
{
    return model_state<HllState>(board).next < kHllCycle.size();
}

} // namespace

const ModelOps kHllOps{nullptr, nullptr, nullptr, halt, nullptr, nullptr, fits};

} // namespace vboard
