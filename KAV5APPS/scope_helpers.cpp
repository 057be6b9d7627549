// The bit-string, clamping and MEK-key helpers shared by the instruments and
// tools.
#include "KAV5APPS/scope_helpers.h"

#include "platform/keys.h"

namespace kav5apps {

namespace keys = platform::scan;

// Only bits 7..0 are read, so value 0x105 gives "00000101".
void Bits2Str(char* out, int value)
{
    for (int bit = 7; bit >= 0; --bit)
        *out++ = (value >> bit) & 1 ? '1' : '0';
    *out = '\0';
}

namespace {

// With crossed bounds the result depends on value: lo=10, hi=5 gives 10 for 7 but 5 for 12.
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
    case keys::F1: ++TA; break;
    case keys::F2: --TA; break;
    case keys::F3: ++TB; break;
    case keys::F4: --TB; break;
    case keys::F5: ++RA; break;
    case keys::F6: --RA; break;
    case keys::F7: ++RB; break;
    case keys::F8: --RB; break;
    case keys::DIGIT_1: case keys::DIGIT_2: case keys::DIGIT_3:
    case keys::DIGIT_4: case keys::DIGIT_5: case keys::DIGIT_6:
        // The shift counts from DIGIT_1's scan code, so key 1 flips 0x80 and key 3 flips 0x20.
        // Pressing a key twice restores the word.
        control = static_cast<int16_t>(control ^ (0x80 >> (scan - keys::DIGIT_1)));
        break;
    default:
        // Only this branch leaves the fields untouched; every listed key returns true, even when a
        // field then leaves its bounds.
        return false;
    }
    return true;
}

} // namespace kav5apps
