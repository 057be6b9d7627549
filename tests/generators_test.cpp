// The signal generators KAV_DTMF and KAV_SG: their computations, keys,
// screens and the order of their block writes on a private virtual board.
#include "KAV5APPS/gen_block.h"
#include "KAV5APPS/kav_dtmf.h"
#include "KAV5APPS/kav_sg.h"

#include "COMMON/dspfloat.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace common;
using kav5apps::GEN_BLOCK;

namespace {

using app_test::addresses;
using app_test::Write;
using app_test::writes_in;

// Each test gets a private board with both generators' state reset and its own folder. The byte
// log is emptied last, so writes_in sees only what the test itself sends.
struct Generators : app_test::PrivateBoard {
    void SetUp() override
    {
        // Without ASSERT_NO_FATAL_FAILURE, a fatal failure in the base SetUp would let the steps
        // below run on a board that was never set up.
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        kav_dtmf::reset_kav_dtmf();
        kav_sg::reset_kav_sg();
        ASSERT_NO_FATAL_FAILURE(use_folder("generators_test"));
        vboard::byte_log_clear(*board);
    }

    float dsp_at(uint32_t address) { return dsp2ieee(word(address)); }
    // Cut to 72 columns, the width of the drawn boxes: row 0 is 1 + 35 + 1 + 34 + 1 characters.
    std::string row(int r) { return platform::headless_line(r).substr(0, 72); }
};

// Queues one key, with an optional shift state, for the headless console; the next DTMF_Keys or
// SG_Keys call reads it.
void press(uint16_t key, uint8_t shift = 0)
{
    platform::headless_push_key(key, shift);
}

TEST(GenBlock, RatesVoltagesAndTypedNumbers)
{
    // The same 19531.25 comes back as Fdac in the screen and SG tests below.
    EXPECT_FLOAT_EQ(kav5apps::Sample_Rate(2, 8, 20), 19531.25f);
    EXPECT_FLOAT_EQ(kav5apps::Vfs_For(1, 4), 2.05f);
    struct Vfs { int tim0, ta; float v; };
    const Vfs table[] = {{2, 4, 3.08f}, {1, 3, 2.5f}, {1, 5, 2.7f}, {1, 6, 3.18f},
                         {1, 7, 3.18f}, {1, 8, 3.1f}, {1, 9, 3.08f}};
    for (const Vfs& t : table)
        EXPECT_FLOAT_EQ(kav5apps::Vfs_For(t.tim0, t.ta), t.v) << t.tim0 << " " << t.ta;

    struct Typed { const char* text; float value; };
    // A leading number is taken and the rest ignored ("12abc" gives 12, "3e" gives 3). Text with
    // no leading number, nan, inf and hex gives 0. Magnitudes past float range clamp to plus or
    // minus FLT_MAX.
    const Typed typed[] = {
        {"1.5", 1.5f}, {"-2e3", -2000.0f}, {"+.25", 0.25f}, {"12abc", 12.0f}, {"3e", 3.0f},
        {"abc", 0.0f}, {"nan", 0.0f}, {"inf", 0.0f}, {"-inf", 0.0f}, {"0x10", 0.0f},
        {"", 0.0f}, {".", 0.0f}, {"1e60", FLT_MAX}, {"-1e60", -FLT_MAX},
    };
    for (const Typed& t : typed)
        EXPECT_EQ(kav5apps::Parse_Float(t.text), t.value) << t.text;
}

TEST_F(Generators, DividerWordsGoInTheGeneratorsOrder)
{
    // The first argument decides which pair is written first. With 8, the word at +1 is 20<<9 |
    // 14<<2 | 2 = 10298, carrying low bits 2. With 31, it is 31<<9 | 10<<2 = 15912.
    ASSERT_EQ(kav5apps::Put_Divider_Words(8, 10, 20, 14), NO_ERR);
    EXPECT_EQ(vboard::peek(*board, GEN_BLOCK + 1), uint32_t(20 << 9 | 14 << 2 | 2)); // B first
    EXPECT_EQ(vboard::peek(*board, GEN_BLOCK + 2), uint32_t(8 << 9 | 10 << 2));
    ASSERT_EQ(kav5apps::Put_Divider_Words(31, 10, 20, 14), NO_ERR);
    EXPECT_EQ(vboard::peek(*board, GEN_BLOCK + 1), uint32_t(31 << 9 | 10 << 2)); // A first
}

TEST_F(Generators, DtmfBlockWritesComeInOrderWithTheRowsUpToTheFirstOff)
{
    using namespace kav_dtmf;
    // Compute_Tones comes first so that Write_Tones has values to send.
    Compute_Tones();
    ASSERT_EQ(Write_Tones(), NO_ERR);
    // Five writes outside the block, then the block's header words, the single row at +0x0A, four
    // outside writes again, and +4 last.
    const std::vector<uint32_t> expected = {
        0x808048, 0x808028, 0x808024, 0x808038, 0x808034, GEN_BLOCK + 1, GEN_BLOCK + 2,
        GEN_BLOCK + 3, GEN_BLOCK + 8, GEN_BLOCK + 6, GEN_BLOCK + 9, GEN_BLOCK + 0x0A,
        0x808028, 0x808024, 0x808038, 0x808034, GEN_BLOCK + 4,
    };
    std::vector<Write> w = writes_in(*board);
    EXPECT_EQ(addresses(w), expected) << "every row off: row 0 alone";
    // w[1] and w[12] are both writes to 0x808028, first 64 and later 2. w[11] is the 7-word row.
    EXPECT_EQ(w[1].words[0], 64u);
    EXPECT_EQ(w[12].words[0], 2u);
    EXPECT_EQ(w[11].words.size(), 7u);

    // Two rows on: rows 0 and 1, then row 2, which is off.
    state.osc[0].enable = state.osc[1].enable = 1.0f;
    vboard::byte_log_clear(*board);
    ASSERT_EQ(Write_Tones(), NO_ERR);
    w = writes_in(*board);
    std::vector<uint32_t> rows;
    for (const Write& x : w)
        if (x.words.size() == 7)
            rows.push_back(x.address);
    // Rows are 7 words apart: 0x0A, 0x11, 0x18. The first row that is off is still written, and
    // the list ends there.
    EXPECT_EQ(rows, (std::vector<uint32_t>{GEN_BLOCK + 0x0A, GEN_BLOCK + 0x11, GEN_BLOCK + 0x18}));
}

TEST_F(Generators, ADtmfDigitSoundsThenFallsSilent)
{
    using namespace kav_dtmf;
    // Digit 5 pairs 770 Hz with 1336 Hz. Each row holds its frequency at +6 and its amplitude at
    // +5, the amplitude as 1/Vfs for the current TIM0 and TA.
    press(0x0635); // 5
    ASSERT_EQ(DTMF_Keys(), 0);
    EXPECT_EQ(state.burst_pending, 1);
    const float vfs = kav5apps::Vfs_For(state.TIM0, state.TA);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0A + 6), 770.0f);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x11 + 6), 1336.0f);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0A + 5), 1.0f / vfs);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x11 + 5), 1.0f / vfs);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0A), 1.0f);
    // A second call with no key ends the burst: both amplitudes drop to 0 while the frequencies
    // stay.
    ASSERT_EQ(DTMF_Keys(), 0); // the pending burst ends
    EXPECT_EQ(state.burst_pending, 0);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0A + 5), 0.0f);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x11 + 5), 0.0f);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0A + 6), 770.0f) << "the rows keep their frequencies";
}

TEST_F(Generators, DtmfKeys)
{
    using namespace kav_dtmf;
    press(0x5000); // Down onto line 1: no row switched on
    DTMF_Keys();
    EXPECT_EQ(state.osc[0].enable, 0.0f);
    press(0x5000); // Down onto line 2 switches row 0 on
    DTMF_Keys();
    EXPECT_EQ(state.selected_line, 2);
    EXPECT_EQ(state.osc[0].enable, 1.0f);
    press(0x5300); // Del on line 2
    DTMF_Keys();
    EXPECT_EQ(state.osc[0].enable, 0.0f);
    EXPECT_EQ(state.selected_line, 1);

    state.selected_line = 0;
    press(0x4100); // F7 on line 0 changes nothing
    DTMF_Keys();
    EXPECT_EQ(state.Voff, 0.0f);
    for (const OSC_ROW& r : state.osc)
        EXPECT_EQ(r.amplitude, 0.0f);

    // Shift+3 toggles bit 5 of the control word (0x03 to 0x23) and makes Fadc equal Fdac. The
    // second press toggles it back.
    press(0x0423, platform::SHIFT_LEFT); // Shift+3: bit 5, synchronous mode
    DTMF_Keys();
    EXPECT_EQ(state.control, 0x23);
    EXPECT_EQ(state.Fadc, state.Fdac);
    press(0x0423, platform::SHIFT_LEFT);
    DTMF_Keys();
    EXPECT_EQ(state.control, 0x03);
    EXPECT_NE(state.Fadc, state.Fdac);

    // At TIM0 64, F10 leaves the value as it is; at TA 3, F2 does the same.
    state.TIM0 = 64;
    press(0x4400); // F10 at 64
    DTMF_Keys();
    EXPECT_EQ(state.TIM0, 64);
    state.TA = 3;
    press(0x3C00); // F2 at 3
    DTMF_Keys();
    EXPECT_EQ(state.TA, 3);

    // Typed values: text that is no number gives 0.0.
    state.selected_line = 1;
    // Vrand starts at 2 before each edit, so a 0 afterwards can only come from the parse. The
    // typed text ends with Enter.
    state.Vrand = 2.0f;
    press(0x1E61);
    platform::headless_push_text("abc\r");
    DTMF_Keys();
    EXPECT_EQ(state.Vrand, 0.0f);
    state.Vrand = 2.0f;
    press(0x1E61);
    platform::headless_push_text("nan\r");
    DTMF_Keys();
    EXPECT_EQ(state.Vrand, 0.0f);
    press(0x1E61);
    platform::headless_push_text("0.5\r");
    DTMF_Keys();
    EXPECT_EQ(state.Vrand, 0.5f);
}

TEST_F(Generators, DtmfScreen)
{
    using namespace kav_dtmf;
    state.selected_line = 2;
    state.osc[0].enable = 1.0f;
    state.osc[0].amplitude = 0.5f;
    state.osc[0].frequency = 1000.0f;
    // This call draws the screen that the rows below are compared against.
    DTMF_Keys();
    EXPECT_EQ(row(0), "\xC9" + std::string(35, '\xCD') + "\xD1" + std::string(34, '\xCD') + "\xBB");
    EXPECT_EQ(row(1), "\xBA  F1:F2   TA  = 08  (xmit=dac)     \xB3 Fdac=19531.25" + std::string(20, ' ') + "\xBA");
    EXPECT_EQ(row(5).substr(0, 61), "\xBA  F9:F10  TIM0= 02  (timer 0 )     \xB3 00000011b MEK ctrl word");
    EXPECT_EQ(row(6), "\xCC" + std::string(35, '\xCD') + "\xCF" + std::string(34, '\xCD') + "\xB9");
    EXPECT_EQ(row(7), "\xBA (Q)uit (R)eset (M)ute         [F5:F6](F)requency  [F7:F8](A)mplitude \xBA");
    EXPECT_EQ(row(8), "\xC8" + std::string(70, '\xCD') + "\xBC");
    EXPECT_EQ(platform::headless_line(9).substr(0, 30), "     0.000000 Vdc offset      ");
    EXPECT_EQ(platform::headless_line(11).substr(0, 43), ">> + 0.500000 * sin(1000.000000)     Edit> ");
    EXPECT_EQ(platform::headless_line(12).substr(0, 10), std::string(10, ' '))
        << "the list ends after the line whose next row is off";
    // The cursor sits just after "Edit> ": its 43 characters end at column 43, so the cursor is at
    // column 44.
    EXPECT_EQ(platform::wherex(), 44);
    EXPECT_EQ(platform::wherey(), 12);
}

TEST_F(Generators, SgComputesIncrementsAndWritesEveryComponent)
{
    using namespace kav_sg;
    state.rows[2].frequency = 1000.0f;
    state.rows[2].amplitude = 1.0f;
    SG_Keys();
    EXPECT_FLOAT_EQ(state.Fdac, 19531.25f);
    // 6.5536 equals 128 × 1000 / 19531.25.
    EXPECT_FLOAT_EQ(state.rows[2].increment, 6.5536f);
    vboard::byte_log_clear(*board);
    ASSERT_EQ(Write_Waveform(), NO_ERR);
    std::vector<uint32_t> expected = {0x808028, 0x808024, 0x808038, 0x808034, GEN_BLOCK + 1,
                                      GEN_BLOCK + 2, GEN_BLOCK + 3, GEN_BLOCK + 8, GEN_BLOCK + 6};
    // Fourteen components of three words each start at +9. Component 0 carries rows[2]: its
    // increment at +9 and, at +0x0B, amplitude 1 over Vfs_For(2, 4) = 3.08.
    for (uint32_t e = 0; e < 14; ++e)
        for (uint32_t k = 0; k < 3; ++k)
            expected.push_back(GEN_BLOCK + 9 + 3 * e + k);
    expected.push_back(GEN_BLOCK + 4);
    EXPECT_EQ(addresses(writes_in(*board)), expected);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 9), 6.5536f);
    EXPECT_FLOAT_EQ(dsp_at(GEN_BLOCK + 0x0B), 1.0f / 3.08f);
}

TEST_F(Generators, SgKeys)
{
    using namespace kav_sg;
    state.selected_line = 2;
    // The selection does not move onto a row whose frequency is 0.
    press(0x5000); // Down on a row of frequency 0 stays
    SG_Keys();
    EXPECT_EQ(state.selected_line, 2);
    state.rows[2].frequency = 10.0f;
    state.rows[2].amplitude = 1.0f;
    // F5 raises the amplitude by 0.1001 (1.0 to 1.1001). F7 raises the frequency by 1.0001 (10 to
    // 11.0001).
    press(0x3F00); // F5 on row 2: the amplitude
    SG_Keys();
    EXPECT_FLOAT_EQ(state.rows[2].amplitude, 1.1001f);
    press(0x4100); // F7: the frequency
    SG_Keys();
    EXPECT_FLOAT_EQ(state.rows[2].frequency, 11.0001f);
    state.selected_line = 0;
    press(0x3F00); // F5 on line 0: Voff
    SG_Keys();
    EXPECT_FLOAT_EQ(state.rows[0].amplitude, 0.0001f);
    // Unlike DTMF, the SG screen toggles bit 5 on an unshifted 3.
    press(0x0433); // 3 without Shift toggles bit 5
    SG_Keys();
    EXPECT_EQ(state.control, 0x23);

    // Del on row 3 hides the rows after it, which are still written.
    state.rows[3].frequency = 20.0f;
    state.rows[4].frequency = 30.0f;
    state.selected_line = 3;
    press(0x5300);
    SG_Keys();
    EXPECT_EQ(state.rows[3].frequency, 0.0f);
    EXPECT_EQ(platform::headless_line(12).substr(0, 4), ">> +");
    EXPECT_EQ(platform::headless_line(13).substr(0, 4), "    ");
    EXPECT_EQ(row(7), "\xBA (Q)uit (R)eset               [F7:F8](F)requency   [F5:F6](A)mplitude \xBA");
}

TEST_F(Generators, SgModuleKeysLoadWithoutAHalt)
{
    using namespace kav_sg;
    // Key 9 loads SAWT_SG.KAV from the test folder, so a fixture list file is copied there under
    // that name.
    fs::copy_file(fs::path(KAV_SOURCE_DIR) / "tests/fixtures/kav/PROG.KAV", dir / "SAWT_SG.KAV");
    vboard::byte_log_clear(*board);
    press(0x0A39); // 9
    ASSERT_EQ(SG_Keys(), 0);
    ASSERT_NE(state.module_name, nullptr);
    EXPECT_STREQ(state.module_name, "SAWT_SG.KAV");
    EXPECT_NE(platform::headless_line(4).find("Sine, Ramp, Triangle, Rand"), std::string::npos);
    // No halt command (6) among the words sent.
    const std::vector<uint8_t> bytes = vboard::byte_log(*board);
    ASSERT_GE(bytes.size(), 4u);
    // The first logged word must not be the bytes 6, 0, 0, 0, which would be the halt command.
    EXPECT_FALSE(bytes[0] == 6 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0);
    // RAND_SG.KAV is absent from the folder, so SG_Keys returns 1.
    press(0x0B30); // 0: RAND_SG.KAV is missing: a restart
    EXPECT_EQ(SG_Keys(), 1);
}

} // namespace
