// Model of FFT1024, SIGNAL's transform program: SPECTRUM_BLOCK at 0x809E00,
// frames of 128 words (512 bins) at 0x809800, a 1024-point transform (the
// tone at bin round(5000 x 1024 / Fadc)), timer 0 in clock or pulse mode by
// 0x808020 bit 8. The frame cycle and the spectra: model_spectrum.cpp.
#include "vboard/model.h"

namespace vboard {
namespace {

constexpr SpectrumProgram kProgram{0x809800, 1024, true};

} // namespace

const ModelOps kFft1024Ops = spectrum_ops<kProgram>();

} // namespace vboard
