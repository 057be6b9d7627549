// Small helpers of the scope engine that the spectrum displays, the
// generators and the PWM demonstration use too: the MEK control word as a
// row of binary digits, the clamping family, and the MEK keys the scope and
// the spectrum displays share.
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

// The MEK keys of the scope and the spectrum displays: F1..F8 step the
// divider fields (F1 raises TA, F2 lowers it, F3/F4 TB, F5/F6 RA, F7/F8
// RB) and 1..6 flip bits 7..2 of the control word. scan is the key's scan
// code; false, with nothing changed, for any other key. The callers bound
// the fields afterwards.
bool apply_mek_key(int scan, int16_t& TA, int16_t& TB, int16_t& RA, int16_t& RB, int16_t& control);

} // namespace kav5apps
