// Strobe words by address range, and the loader state's initial values.
#include "COMMON/loadstate.h"

#include <gtest/gtest.h>

using namespace common;

// Each address range maps to one expected word. The unserved gap at 0x830000..0x87FFFF gives the
// same bare 0x10F800 as the peripheral range.
TEST(Strb, LowByteNamesTheServingBusRegister)
{
    reset_loadstate();
    struct Case { uint32_t address, word; } cases[] = {
        {0x000100, 0x10F864}, {0x7FFFFF, 0x10F864}, // external, STRB0
        {0x800000, 0x10F800}, {0x809802, 0x10F800}, // peripherals and on-chip
        {0x810000, 0x10F860}, {0x82FFFF, 0x10F860}, // IOSTRB
        {0x830000, 0x10F800}, {0x87FFFF, 0x10F800}, // unserved
        {0x880000, 0x10F864}, {0x8FFFFF, 0x10F864}, // STRB0 again
        {0x900000, 0x10F868}, {0xFFFFFFFF, 0x10F868}, // STRB1
    };
    for (const auto& c : cases)
        EXPECT_EQ(STRB(c.address, 0, 0, 0), c.word) << std::hex << c.address;
}

TEST(Strb, SizeBitsOnlyWhereARegisterServes)
{
    reset_loadstate();
    // Worked example: size 32 puts 3 in both bit 24 and bit 26, and the flag argument 1 sets bit
    // 28, all on top of the STRB0 word 0x10F864.
    EXPECT_EQ(STRB(0x100, 1, 32, 32), 0x10F864u | (1u << 28) | (3u << 24) | (3u << 26));
    EXPECT_EQ(STRB(0x100, 0, 16, 16), 0x10F864u | (1u << 24) | (1u << 26));
    // At an on-chip address the flag and sizes add nothing.
    EXPECT_EQ(STRB(0x809800, 1, 32, 32), 0x10F800u);
}

TEST(LoadState, InitialValuesAndNameLimit)
{
    // ENTRY is set to a nonzero value first, so reading zero afterwards proves the reset cleared
    // it.
    ENTRY = 5;
    WSTATE = 3;
    reset_loadstate();
    EXPECT_EQ(ENTRY, 0u);
    EXPECT_EQ(STRB0, 0x10F8u);
    EXPECT_EQ(IOSTRB, 0xF8u);
    EXPECT_EQ(STRB(0x809800, 0, 0, 0), 0x10F800u);
    // A 200-character name is truncated to DASM_FILE_MAX characters.
    set_DASM_file(std::string(200, 'A'));
    EXPECT_EQ(DASM_file.size(), DASM_FILE_MAX);
}
