// The bit-string, clamping and MEK-key helpers shared by the instruments and
// tools.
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

bool apply_mek_key(int scan, int16_t& TA, int16_t& TB, int16_t& RA, int16_t& RB, int16_t& control)
{
    switch (scan) {
    case 0x3B: ++TA; break;
    case 0x3C: --TA; break;
    case 0x3D: ++TB; break;
    case 0x3E: --TB; break;
    case 0x3F: ++RA; break;
    case 0x40: --RA; break;
    case 0x41: ++RB; break;
    case 0x42: --RB; break;
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        control = static_cast<int16_t>(control ^ (0x80 >> (scan - 0x02)));
        break;
    default:
        return false;
    }
    return true;
}

} // namespace kav5apps
