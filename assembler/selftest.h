// The disassembler self-test of option D: pseudo-random words disassembled
// and the text assembled again, row by row of the opcode table.
#pragma once

#include <cstdint>
#include <vector>

namespace kav5a {

constexpr std::uint32_t SELFTEST_SEED = 4;

// The test's generator: value * 0x00107465 + 0x00234567, modulo 2^32.
std::uint32_t rand32(std::uint32_t value);

// Words drawn for an opcode-table row with this mask.
int selftest_samples(std::uint32_t mask);

struct SelftestResult {
    long codes = 0;   // samples that disassembled to an instruction
    long words = 0;   // samples that disassembled to ".word"
    long total = 0;   // all samples
    std::vector<std::uint32_t> mismatches;  // words whose text assembled otherwise
    bool quit = false;  // Q at a mismatch: the program ends without the totals
};

// Runs the test on the screen; keys decide at a mismatch and between rows.
SelftestResult Selftest();

} // namespace kav5a
