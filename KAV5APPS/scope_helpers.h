// Two small helpers of the scope engine that the spectrum displays, the
// generators and the PWM demonstration use too: the MEK control word as a
// row of binary digits, and the clamping family.
#pragma once

#include <cstdint>

namespace kav5apps {

// The low 8 bits of value as eight '1'/'0' characters, bit 7 first, then a
// NUL: out must hold nine bytes.
void Bits2Str(char* out, int value);

// value held in lo..hi, the lower bound tested first; a value equal to a
// bound comes back unchanged. All comparisons are signed. The 32-bit member
// also serves callers whose bounds are 16-bit (they widen to the same result).
int32_t Limit(int32_t value, int32_t lo, int32_t hi);
float Limit(float value, float lo, float hi);
int16_t Limit(int16_t value, int16_t lo, int16_t hi);

} // namespace kav5apps
