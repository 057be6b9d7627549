// The bit-string and clamping helpers shared by the instruments and tools.
#include "KAV5APPS/scope_helpers.h"

namespace kav5apps {

void Bits2Str(char* out, int value)
{
    for (int bit = 7; bit >= 0; --bit)
        *out++ = (value >> bit) & 1 ? '1' : '0';
    *out = '\0';
}

namespace {

template <typename T>
T clamp_low_first(T value, T lo, T hi)
{
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

} // namespace

int32_t Limit(int32_t value, int32_t lo, int32_t hi) { return clamp_low_first(value, lo, hi); }
float Limit(float value, float lo, float hi) { return clamp_low_first(value, lo, hi); }
int16_t Limit(int16_t value, int16_t lo, int16_t hi) { return clamp_low_first(value, lo, hi); }

} // namespace kav5apps
