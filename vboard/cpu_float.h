// Float arithmetic of the processor on its 40-bit extended-precision format:
// an 8-bit exponent and a 32-bit two's-complement mantissa whose leading bit
// is implied. Exponent -128 is zero. Results are truncated (toward minus
// infinity, as dropping bits of a two's-complement mantissa does), overflow
// saturates and sets V, underflow gives zero and sets UF.
#pragma once

#include "vboard/cpu.h"

#include <cstdint>
#include <utility>

namespace vboard::fp {

// A register value: exponent and mantissa bits as the register holds them.
struct Ext {
    int8_t exp = -128;
    uint32_t m = 0;
};

// The result of an operation with its V and UF flags.
struct Result {
    Ext value;
    uint32_t flags = 0; // kStV, kStUF
};

constexpr Ext kZero{-128, 0};

inline bool is_zero(Ext x) { return x.exp == -128; }

inline bool is_negative(Ext x) { return !is_zero(x) && (x.m & 0x80000000u); }

// The value as s * 2^(e - 31), s a signed significand of 33 bits.
inline int64_t significand(Ext x)
{
    if (is_zero(x))
        return 0;
    int64_t frac = x.m & 0x7FFFFFFF;
    return (x.m & 0x80000000u) ? frac - (int64_t{1} << 32) : frac | (int64_t{1} << 31);
}

inline int bit_length(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// Arithmetic shift of a signed value, right for positive counts.
inline int64_t shift_right(int64_t s, int count)
{
    if (count >= 63)
        return s < 0 ? -1 : 0;
    return s >> count;
}

inline int64_t shift_left(int64_t s, int count)
{
    return static_cast<int64_t>(static_cast<uint64_t>(s) << count);
}

// s * 2^(e - 31), normalised into the register format.
inline Result normalize(int64_t s, int e)
{
    if (s == 0)
        return {kZero, 0};
    uint64_t magnitude = s < 0 ? ~static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    int shift = bit_length(magnitude) - 32;
    s = shift > 0 ? shift_right(s, shift) : shift_left(s, -shift);
    e += shift;
    if (e > 127)
        return {s < 0 ? Ext{127, 0x80000000u} : Ext{127, 0x7FFFFFFFu}, kStV};
    if (e < -127)
        return {kZero, kStUF};
    return {Ext{static_cast<int8_t>(e), static_cast<uint32_t>(s) ^ 0x80000000u}, 0};
}

inline Result add(Ext a, Ext b)
{
    if (is_zero(a))
        return normalize(significand(b), b.exp);
    if (is_zero(b))
        return normalize(significand(a), a.exp);
    int64_t sa = significand(a), sb = significand(b);
    int ea = a.exp, eb = b.exp;
    if (ea < eb) {
        std::swap(sa, sb);
        std::swap(ea, eb);
    }
    return normalize(sa + shift_right(sb, ea - eb), ea);
}

inline Result negate(Ext a) { return normalize(-significand(a), a.exp); }

inline Result sub(Ext a, Ext b) // a - b
{
    if (is_zero(b))
        return normalize(significand(a), a.exp);
    if (is_zero(a))
        return negate(b);
    int64_t sa = significand(a), sb = -significand(b);
    int ea = a.exp, eb = b.exp;
    if (ea < eb) {
        std::swap(sa, sb);
        std::swap(ea, eb);
    }
    return normalize(sa + shift_right(sb, ea - eb), ea);
}

// The multiplier reads the sign and 23 fraction bits of each mantissa (what
// the 32-bit memory format holds): the 8 low bits of a register are ignored.
// The product keeps all its bits up to the 32-bit mantissa, truncated.
inline Result mul(Ext a, Ext b)
{
    if (is_zero(a) || is_zero(b))
        return {kZero, 0};
    a.m &= 0xFFFFFF00u;
    b.m &= 0xFFFFFF00u;
    __int128 p = static_cast<__int128>(significand(a)) * significand(b);
    return normalize(static_cast<int64_t>(p >> 31), a.exp + b.exp);
}

inline Result abs(Ext a)
{
    int64_t s = significand(a);
    return normalize(s < 0 ? -s : s, a.exp);
}

inline Result from_int(int32_t i) { return normalize(i, 31); }

// Rounds the mantissa to the 24 bits of the memory format.
inline Result round(Ext a)
{
    if (is_zero(a))
        return {kZero, 0};
    int64_t s = significand(a) + 0x80;
    return normalize(s & ~int64_t{0xFF}, a.exp);
}

// An unnormalised value: no implied bit (it equals the sign bit), so the
// value is the mantissa as a signed 32-bit number times 2^(e - 31). A zero
// mantissa is zero; exponent -128 is no zero here.
inline Result norm(Ext a)
{
    return normalize(static_cast<int32_t>(a.m), a.exp);
}

// To an integer, toward minus infinity; saturates with V outside 32 bits.
inline uint32_t to_int(Ext a, uint32_t& flags)
{
    flags = 0;
    if (is_zero(a))
        return 0;
    int64_t s = significand(a);
    if (a.exp >= 31) {
        flags = kStV;
        return s < 0 ? 0x80000000u : 0x7FFFFFFFu;
    }
    return static_cast<uint32_t>(shift_right(s, 31 - a.exp));
}

// The 32-bit memory format: the register's bits 39-8.
inline Ext from_word(uint32_t w) { return {static_cast<int8_t>(w >> 24), w << 8}; }
inline uint32_t to_word(Ext x) { return static_cast<uint32_t>(static_cast<uint8_t>(x.exp)) << 24 | x.m >> 8; }

// The 16-bit short float of immediates: exponent 15-12 (-8 is zero), sign 11,
// fraction 10-0.
inline Ext from_short(uint32_t lo)
{
    int32_t widened = static_cast<int32_t>(lo << 16) >> 4;
    if ((widened >> 24) == -8)
        return kZero;
    return from_word(static_cast<uint32_t>(widened));
}

} // namespace vboard::fp
