// The source-line program that KAV_HLL follows on the virtual board: the
// description from which target/hll_standin.cpp makes its COFF file
// HLLDEMO.OUT (beside its C source HLLDEMO.C), and the cycle of saved PCs
// its model steps through, one per halt.
//
// Layout: at the entry 0x809D00 the idle loop and the stand-in's tag (id 11,
// length 0x20); then the functions _u_init (0x809D08-0x809D0F), _init
// (0x809D10-0x809D17) and _main (0x809D18-0x809D1F), every code word a branch
// to itself. Each function has three line rows, two words apart, the first
// at its start, so that the two words after its last row (0x809D0D-0x809D0F,
// 0x809D15-0x809D17) are a gap before the next function's start.
#pragma once

#include <array>
#include <cstdint>

namespace vboard {

struct HllRow {
    uint32_t address;
    uint16_t line; // in the source file
};

struct HllFunction {
    const char* name;  // the COFF symbol
    uint32_t start;
    uint32_t end;      // the first word after it
    uint16_t begin;    // the source line of its opening brace (its .bf line)
    std::array<HllRow, 3> rows;
};

constexpr uint32_t kHllEntry = 0x809D00;
constexpr uint32_t kHllLength = 0x20;
constexpr const char* kHllSource = "HLLDEMO.C";
constexpr const char* kHllProgram = "HLLDEMO.OUT";

constexpr std::array<HllFunction, 3> kHllFunctions{{
    {"_u_init", 0x809D08, 0x809D10, 5, {{{0x809D08, 6}, {0x809D0A, 7}, {0x809D0C, 8}}}},
    {"_init", 0x809D10, 0x809D18, 11, {{{0x809D10, 12}, {0x809D12, 13}, {0x809D14, 14}}}},
    {"_main", 0x809D18, 0x809D20, 17, {{{0x809D18, 18}, {0x809D1A, 19}, {0x809D1C, 20}}}},
}};

// The saved PC after each halt, in order, then again from the first: _main's
// start, a row of _main, _init's start, a row of _init, _u_init's start, its
// other rows, the gap after _u_init's last row, _init's last row, _main's
// last row.
constexpr std::array<uint32_t, 10> kHllCycle{
    0x809D18, 0x809D1A, 0x809D10, 0x809D12, 0x809D08, 0x809D0A, 0x809D0C, 0x809D0E, 0x809D14, 0x809D1C,
};

} // namespace vboard
