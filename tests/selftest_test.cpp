// KAV5A's disassembler self-test, run headless: the generator and the
// sample counts, the totals of a whole walk, mismatches with their report
// and the key that goes on or quits, and a key that ends a row early.
#include "assembler/selftest.h"

#include "COMMON/dspfloat.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/opcodes.h"
#include "asmcore/reset.h"
#include "asmcore/tokenizer.h"
#include "assembler/kav5a.h"
#include "platform/console.h"
#include "platform/console_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kav5a;

namespace {

void no_console(const char*) {}
void no_exit(int) {}

uint16_t key_of(char c)
{
    uint8_t shift = 0;
    return platform::ascii_key(c, &shift);
}

struct SelftestRun : ::testing::Test {
    void SetUp() override
    {
        platform::console_use_headless(50);
        common::reset_common();
        asmcore::reset_asmcore();
        reset_kav5a();
        asmcore::asm_console = no_console;
        asmcore::fatal_exit_hook = no_exit;
        // As the program starts with the option D.
        asmcore::K5x_mode = 1;
        asmcore::LDP_as_LDI = 1;
        asmcore::Init_Dasm_Hash();
    }

    void TearDown() override { platform::headless_on_key_wait(nullptr); }

    // Every text on the screen, rows joined.
    static std::string screen()
    {
        std::string text;
        for (const std::string& row : platform::headless_lines())
            text += row + "\n";
        return text;
    }
};

// The samples of the whole walk, from the second row to the end row.
long samples_of_the_table()
{
    long total = 0;
    for (int row = 1; asmcore::opcode_table[row].id != asmcore::ID_WORD; ++row)
        total += selftest_samples(asmcore::opcode_table[row].mask);
    return total;
}

TEST(SelftestFigures, GeneratorAndSampleCounts)
{
    std::uint32_t seed = SELFTEST_SEED;
    for (std::uint32_t expected : {0x006516FBu, 0x661F126Eu, 0x859F62CDu}) {
        seed = rand32(seed);
        EXPECT_EQ(seed, expected);
    }
    EXPECT_EQ(selftest_samples(0xFFFFFFFF), 4);  // no free bits
    EXPECT_EQ(selftest_samples(0x7FFFFFFF), 4);  // complement negative as a signed number
    EXPECT_EQ(selftest_samples(0xFF000000), 336);
    EXPECT_EQ(selftest_samples(0xFFFF0000), 225);
}

TEST_F(SelftestRun, WholeWalkTotalsWithoutMismatch)
{
    const SelftestResult r = kav5a::Selftest();
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(r.total, samples_of_the_table());
    EXPECT_EQ(r.codes + r.words, r.total);
    EXPECT_GT(r.codes, 0);
    EXPECT_TRUE(r.mismatches.empty()) << r.mismatches.size() << " mismatches, first " << std::hex
                                      << (r.mismatches.empty() ? 0 : r.mismatches[0]);
    // One lookup per sample, none more without a mismatch.
    EXPECT_EQ(static_cast<long>(asmcore::Hash_hit + asmcore::Hash_miss), r.total);

    const std::string text = screen();
    const std::string totals = std::to_string(r.codes) + " codes     " + std::to_string(r.words) + " words    " +
                               std::to_string(r.total) + " total";
    EXPECT_NE(text.find("Finished!"), std::string::npos) << text;
    EXPECT_NE(text.find(totals), std::string::npos) << text;
    EXPECT_NE(text.find("Hash_hit=" + std::to_string(asmcore::Hash_hit) +
                        "  Hash_miss=" + std::to_string(asmcore::Hash_miss)),
              std::string::npos);
    const std::string last_count = std::to_string(r.words / 1024 * 1024) + "   Set Verbose mode on command line";
    EXPECT_NE(text.find(last_count), std::string::npos) << text;

    // The K6x set decodes more of the same words, which the K5x set counted
    // as words, not mismatches.
    SetUp();
    asmcore::K5x_mode = 0;
    const SelftestResult k6x = kav5a::Selftest();
    EXPECT_EQ(k6x.total, r.total);
    EXPECT_GT(k6x.codes, r.codes);
}

// With the extended register codes a parallel pair has two encodings of one
// text: each is shown as a mismatch whose texts match exactly. Another key
// goes on, Q ends the program at once, without the totals.
TEST_F(SelftestRun, MismatchesAreShownAndAKeyDecides)
{
    asmcore::ext_codes = 1;
    std::vector<std::string> reports;
    platform::headless_on_key_wait([&] {
        reports.push_back(screen());
        platform::headless_push_key(key_of(reports.size() < 3 ? ' ' : 'Q'));
    });
    const SelftestResult r = kav5a::Selftest();
    EXPECT_TRUE(r.quit);
    ASSERT_EQ(r.mismatches.size(), 3u);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_LT(r.total, samples_of_the_table());
    for (const std::string& report : reports) {
        EXPECT_NE(report.find(">>> DASM->ASSM Error Detected"), std::string::npos);
        EXPECT_NE(report.find(" --->    ASSM: "), std::string::npos) << report;
        EXPECT_NE(report.find("DASM before/after match exactly"), std::string::npos) << report;
        EXPECT_NE(report.find("[Q]uit"), std::string::npos);
    }
    EXPECT_EQ(screen().find("Finished!"), std::string::npos);

    // The first one in full: location, random word, both texts and words,
    // and the text of the assembler's result (PAR_NO_ERR has none of its own).
    for (const char* line : {"000000d5 DASM(86106ce2)=>  MPYF3 R0,R2,R0 || SUBF3 R2,*AR4--(IR0),R2",
                             " --->    ASSM: MPYF3 R0,R2,R0   -> 8512e06c",
                             " --->    DASM(8512e06c)=>  MPYF3 R0,R2,R0 || SUBF3 R2,*AR4--(IR0),R2",
                             "DASM before/after match exactly", "Unknown Error", "[Q]uit"})
        EXPECT_NE(reports[0].find(line), std::string::npos) << line << "\n" << reports[0];
}

// With register codes every disassembled text assembles back to the word it
// came from, unless the word is one of two encodings of that text: a
// mismatch the whole walk still shows must be one whose texts match exactly.
TEST_F(SelftestRun, RegisterCodesMismatchOnlyOnTwoEncodingsOfOneText)
{
    asmcore::ext_codes = 1;
    std::vector<std::string> reports;
    platform::headless_on_key_wait([&] {
        reports.push_back(screen());
        platform::clrscr();
        platform::headless_push_key(key_of(' '));
    });
    const SelftestResult r = kav5a::Selftest();
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(r.total, samples_of_the_table());
    EXPECT_EQ(reports.size(), r.mismatches.size());
    for (const std::string& report : reports)
        EXPECT_NE(report.find("DASM before/after match exactly"), std::string::npos) << report.substr(0, 5 * 81);
}

// A key during a row ends the row after the current sample; Q then ends the
// walk, any other key goes on with the next row.
TEST_F(SelftestRun, KeyEndsTheRowThenDecides)
{
    const long first_row = selftest_samples(asmcore::opcode_table[1].mask);
    const int polls = 5;
    ASSERT_GT(first_row, polls);

    const long second_row = selftest_samples(asmcore::opcode_table[2].mask);
    ASSERT_GT(second_row, polls);
    // Another key ends the first row and the walk goes on with the second,
    // which Q, pressed a little later, ends along with the walk. The same
    // keys give the same walk.
    long totals[2] = {};
    for (long& total : totals) {
        SetUp();
        platform::headless_push_key_after(polls, key_of('x'));
        platform::headless_push_key_after(polls, key_of('q'));
        const SelftestResult r = kav5a::Selftest();
        EXPECT_FALSE(r.quit);
        total = r.total;
    }
    EXPECT_GT(totals[0], polls);
    EXPECT_LT(totals[0], polls + second_row);
    EXPECT_EQ(totals[0], totals[1]);

    SetUp();
    platform::headless_push_key_after(polls, key_of('Q'));
    const SelftestResult stops = kav5a::Selftest();
    EXPECT_EQ(stops.total, polls);
    EXPECT_NE(screen().find("Finished!"), std::string::npos);
}

} // namespace
