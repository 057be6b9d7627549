// Model of KAVDTMF, the DTMF and multi-sine generator's target program: it
// keeps a snapshot of GEN_BLOCK (0x809C00-0x809C79), the timer words and
// 0x808048 each time the host writes GEN_BLOCK+4 (model_generator.cpp).
// The host reads nothing back.
#include "vboard/model.h"

namespace vboard {

const ModelOps kKavDtmfOps{nullptr, nullptr, gen_write, nullptr, nullptr, nullptr, nullptr};

} // namespace vboard
