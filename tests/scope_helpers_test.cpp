// The MEK word as binary digits, the clamping family and the MEK keys.
#include "KAV5APPS/scope_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

using kav5apps::Bits2Str;
using kav5apps::Limit;

// Output is eight '0'/'1' characters and a terminator; 0x1FF, -1 and 0x100 show the bits above the
// low eight are dropped.
TEST(Bits2Str, WritesTheLowEightBitsMostSignificantFirst)
{
    struct Case { int value; const char* text; };
    const Case cases[] = {
        {0x0B, "00001011"}, {0x03, "00000011"}, {0xFF, "11111111"},
        {0x1FF, "11111111"}, {-1, "11111111"}, {0x100, "00000000"}, {0x80, "10000000"},
    };
    for (const Case& c : cases) {
        char out[10];
        // Prefilled with 'x', so an unchanged out[9] proves no tenth byte was written.
        std::memset(out, 'x', sizeof out);
        Bits2Str(out, c.value);
        EXPECT_STREQ(out, c.text) << c.value;
        EXPECT_EQ(out[9], 'x') << "nine bytes only";
    }
}

// The lower bound is tested first, so crossed bounds, as in Limit(5, 10, 0), give the lower; a
// value equal to a bound is kept, for int, float and int16_t alike.
TEST(Limit, TestsTheLowerBoundFirstAndKeepsValuesOnABound)
{
    EXPECT_EQ(Limit(2, 3, 31), 3);
    EXPECT_EQ(Limit(3, 3, 31), 3);
    EXPECT_EQ(Limit(31, 3, 31), 31);
    EXPECT_EQ(Limit(32, 3, 31), 31);
    EXPECT_EQ(Limit(-40000, -32768, 32767), -32768);
    EXPECT_EQ(Limit(5, 10, 0), 10) << "crossed bounds: the lower wins";
    EXPECT_FLOAT_EQ(Limit(5.5f, -5.0f, 5.0f), 5.0f);
    EXPECT_FLOAT_EQ(Limit(-5.0f, -5.0f, 5.0f), -5.0f);
    EXPECT_EQ(Limit(int16_t(-7), int16_t(0), int16_t(100)), 0);
    EXPECT_EQ(Limit(int16_t(101), int16_t(0), int16_t(100)), 100);
}

TEST(ApplyMekKey, FunctionKeysStepTheDividersAndDigitsFlipTheControlBits)
{
    struct Mek { int16_t TA, TB, RA, RB, control; };
    struct Case { int scan; Mek after; };
    const Mek before{10, 14, 10, 14, 0x0B};
    // F1..F8 move TA, TB, RA and RB by +1 then -1 in pairs; digits 1..6 XOR bits 0x80 down to 0x04
    // into control, so 5 clears 0x08 (0x0B to 0x03) and 6 sets 0x04 (0x0B to 0x0F). The starting
    // values are mid-range, so no bound is hit.
    const Case cases[] = {
        {0x3B, {11, 14, 10, 14, 0x0B}}, {0x3C, {9, 14, 10, 14, 0x0B}},  // F1, F2
        {0x3D, {10, 15, 10, 14, 0x0B}}, {0x3E, {10, 13, 10, 14, 0x0B}}, // F3, F4
        {0x3F, {10, 14, 11, 14, 0x0B}}, {0x40, {10, 14, 9, 14, 0x0B}},  // F5, F6
        {0x41, {10, 14, 10, 15, 0x0B}}, {0x42, {10, 14, 10, 13, 0x0B}}, // F7, F8
        {0x02, {10, 14, 10, 14, 0x8B}}, {0x03, {10, 14, 10, 14, 0x4B}}, // 1, 2
        {0x04, {10, 14, 10, 14, 0x2B}}, {0x05, {10, 14, 10, 14, 0x1B}}, // 3, 4
        {0x06, {10, 14, 10, 14, 0x03}}, {0x07, {10, 14, 10, 14, 0x0F}}, // 5, 6
    };
    for (const Case& c : cases) {
        Mek m = before;
        EXPECT_TRUE(kav5apps::apply_mek_key(c.scan, m.TA, m.TB, m.RA, m.RB, m.control)) << c.scan;
        EXPECT_EQ(m.TA, c.after.TA) << c.scan;
        EXPECT_EQ(m.TB, c.after.TB) << c.scan;
        EXPECT_EQ(m.RA, c.after.RA) << c.scan;
        EXPECT_EQ(m.RB, c.after.RB) << c.scan;
        EXPECT_EQ(m.control, c.after.control) << c.scan;
    }
    // Other keys, the digits 7..0 and F9 among them, change nothing.
    for (int scan : {0x01, 0x08, 0x0B, 0x1E, 0x43, 0x52}) {
        Mek m = before;
        // An unhandled key returns false and leaves all five fields as they were.
        EXPECT_FALSE(kav5apps::apply_mek_key(scan, m.TA, m.TB, m.RA, m.RB, m.control)) << scan;
        EXPECT_EQ(m.TA, 10);
        EXPECT_EQ(m.TB, 14);
        EXPECT_EQ(m.RA, 10);
        EXPECT_EQ(m.RB, 14);
        EXPECT_EQ(m.control, 0x0B);
    }
}
