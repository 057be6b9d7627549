// The MEK word as binary digits and the clamping family.
#include "KAV5APPS/scope_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

using kav5apps::Bits2Str;
using kav5apps::Limit;

TEST(Bits2Str, WritesTheLowEightBitsMostSignificantFirst)
{
    struct Case { int value; const char* text; };
    const Case cases[] = {
        {0x0B, "00001011"}, {0x03, "00000011"}, {0xFF, "11111111"},
        {0x1FF, "11111111"}, {-1, "11111111"}, {0x100, "00000000"}, {0x80, "10000000"},
    };
    for (const Case& c : cases) {
        char out[10];
        std::memset(out, 'x', sizeof out);
        Bits2Str(out, c.value);
        EXPECT_STREQ(out, c.text) << c.value;
        EXPECT_EQ(out[9], 'x') << "nine bytes only";
    }
}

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
