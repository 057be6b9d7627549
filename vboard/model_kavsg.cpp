// Model of KAVSG, the waveform generator's target program: the snapshots of
// KAVDTMF's model (model_generator.cpp), each naming the waveform module
// loaded last. A module is a stand-in of its own (SINE_SG 1, RAMP_SG 2,
// SAWT_SG 3, RAND_SG 4) carrying KAVSG's id in its tag; it is loaded into
// the running program without a halt, and the model takes its number when
// the kernel writes the tag's last word.
#include "vboard/model.h"

namespace vboard {
namespace {

constexpr uint32_t kModules = 4;

void write(Board& board, uint32_t address, uint32_t value)
{
    const bool module_tag = value != 0 && value <= kModules && read_word(board, address - 3) == kTagMarker &&
                            read_word(board, address - 2) == static_cast<uint32_t>(ModelId::KavSg);
    if (module_tag)
        model_state<GenState>(board).module = value;
    gen_write(board, address, value);
}

} // namespace

const ModelOps kKavSgOps{nullptr, nullptr, write, nullptr, nullptr, nullptr, nullptr};

} // namespace vboard
