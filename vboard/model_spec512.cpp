// Model of SPEC512, SPEC_512's transform program: SPECTRUM_BLOCK at 0x809E00,
// frames of 64 words (256 bins) at 0x809A00, a 512-point transform (the tone
// at bin round(5000 x 512 / Fadc)), timer 0 always in pulse mode (0x808020
// is not SPEC_512's). The frame cycle and the spectra: model_spectrum.cpp.
#include "vboard/model.h"

namespace vboard {
namespace {

constexpr SpectrumProgram kProgram{0x809A00, 512, false};

} // namespace

const ModelOps kSpec512Ops = spectrum_ops<kProgram>();

} // namespace vboard
