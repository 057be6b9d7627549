// Conversions between the PC's IEEE single precision and the DSP's float
// formats: the 32-bit DSP float and the short formats 4:1:11, 8:1:7 and 4:1:3.
#pragma once

#include <cstdint>

namespace common {

struct DspFloatState {
    // Set: a 4:1:11 short float with exponent -8 reads back as zero only
    // when it is 0x8000; clear: any fraction with exponent -8 reads as zero.
    std::int8_t sfloat_exact_zero = 0;
};
extern DspFloatState dspfloat_state;

inline constexpr std::int8_t& sfloat_exact_zero = dspfloat_state.sfloat_exact_zero;

// IEEE single to 32-bit DSP float.
std::uint32_t ieee2dsp(float x);

// 32-bit DSP float to IEEE single.
float dsp2ieee(std::uint32_t d);

// 32-bit DSP float rounded into the 16-bit short float 4:1:11.
std::uint16_t dsp2sfloat(std::uint32_t d);

// 32-bit DSP float rounded into the 8-bit float 4:1:3 (in the low byte).
std::uint16_t dsp2float8(std::uint32_t d);

// 32-bit DSP float rounded into the 16-bit float 8:1:7.
std::uint16_t dsp2float16(std::uint32_t d);

// Short float 4:1:11 (low 16 bits of s) to IEEE single.
float sfloat2ieee(std::uint32_t s);

// A fresh record: the module's settings back to their initial values.
void reset_dspfloat();

} // namespace common
