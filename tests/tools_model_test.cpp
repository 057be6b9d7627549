// The text-mode tools against their target programs' models on a private
// virtual board: the stand-ins loaded and run as the tools do, the blocks
// the models took, and the source line KAV_HLL finds at each halt.
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/kav_dtmf.h"
#include "KAV5APPS/kav_hll.h"
#include "KAV5APPS/kav_pwm.h"
#include "KAV5APPS/kav_sg.h"

#include "COMMON/dspfloat.h"
#include "COMMON/loadfile.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/program_end.h"
#include "vboard/hll_program.h"
#include "vboard/models.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace common;

namespace {

// Sets up the private board, resets the four tools' state so nothing carries over between tests,
// then copies every built .KAV, .OUT and .C file into the test's folder.
struct ToolsOnModels : app_test::PrivateBoard {
    void SetUp() override
    {
        // ASSERT_NO_FATAL_FAILURE ends SetUp at once if the base setup failed.
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        kav_dtmf::reset_kav_dtmf();
        kav_sg::reset_kav_sg();
        kav_pwm::reset_kav_pwm();
        kav_hll::reset_kav_hll();
        ASSERT_NO_FATAL_FAILURE(use_folder("tools_model_test"));
        for (const auto& entry : fs::directory_iterator(fs::path(KAV_BINARY_DIR) / "KAV5APPS")) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".KAV" || ext == ".OUT" || ext == ".C")
                fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    }

    // As the tools start their target programs: halt, load, run.
    void start(const char* file) { ASSERT_EQ(kav5apps::Halt_Load_Run(file), NO_ERR) << file; }

    // Turns a DSP-format float word from a generator block into an IEEE float for EXPECT_FLOAT_EQ.
    static float dsp(uint32_t w) { return dsp2ieee(w); }
};

TEST_F(ToolsOnModels, ADtmfDigitReachesTheGeneratorAndFallsSilent)
{
    start("KAVDTMF.KAV");
    ASSERT_EQ(vboard::attached_model(*board), vboard::ModelId::KavDtmf);
    ASSERT_EQ(kav_dtmf::DTMF_Keys(), 0);
    const uint64_t before = vboard::gen_snapshot_count(*board);
    // Low byte 0x35 is ASCII '5'; 770 and 1336 Hz are the DTMF pair for that digit.
    platform::headless_push_key(0x0635); // 5
    // The first call after the key writes the tone block and the next the silent one, two
    // snapshots in all.
    ASSERT_EQ(kav_dtmf::DTMF_Keys(), 0);
    ASSERT_EQ(kav_dtmf::DTMF_Keys(), 0); // the burst ends
    ASSERT_EQ(vboard::gen_snapshot_count(*board), before + 2);
    const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(*board);
    const vboard::GenSnapshot& tone = shots[shots.size() - 2];
    const vboard::GenSnapshot& quiet = shots.back();
    // Amplitudes are volts over a 3.08 V full scale, so 1.0/3.08 is 1 V; each row keeps its
    // amplitude at +5 and its frequency at +6 from 0x0A or 0x11.
    const float vfs = 3.08f;
    EXPECT_FLOAT_EQ(dsp(tone.block[0x0A + 6]), 770.0f);
    EXPECT_FLOAT_EQ(dsp(tone.block[0x11 + 6]), 1336.0f);
    EXPECT_FLOAT_EQ(dsp(tone.block[0x0A + 5]), 1.0f / vfs);
    EXPECT_FLOAT_EQ(dsp(tone.block[0x11 + 5]), 1.0f / vfs);
    EXPECT_FLOAT_EQ(dsp(quiet.block[0x0A + 5]), 0.0f);
    EXPECT_FLOAT_EQ(dsp(quiet.block[0x11 + 5]), 0.0f);
    EXPECT_EQ(tone.timers[1], 2u) << "timer 0 back at TIM0 when +4 is written";
    EXPECT_EQ(tone.block[4], 3u);
}

TEST_F(ToolsOnModels, KavSgLoadsAModuleIntoTheRunningGenerator)
{
    start("KAVSG.KAV");
    ASSERT_EQ(Load_File("SINE_SG.KAV", LOAD), NO_ERR);
    ASSERT_EQ(kav_sg::SG_Keys(), 0);
    ASSERT_EQ(kav_sg::Write_Waveform(), NO_ERR);
    EXPECT_EQ(vboard::gen_snapshots(*board).back().module, 1u);
    // 0x0A39 has '9' as its low byte; the module number moves from 1, the sine, to 3.
    platform::headless_push_key(0x0A39); // 9: the triangle
    ASSERT_EQ(kav_sg::SG_Keys(), 0);
    ASSERT_EQ(kav_sg::Write_Waveform(), NO_ERR);
    EXPECT_EQ(vboard::gen_module(*board), 3u);
    EXPECT_EQ(vboard::gen_snapshots(*board).back().module, 3u);
    EXPECT_EQ(vboard::attached_model(*board), vboard::ModelId::KavSg);
    uint32_t freerun = 0;
    ASSERT_EQ(getmem(DEBUG_CTXT + CTXT_FREERUN, 1, &freerun), NO_ERR);
    EXPECT_EQ(freerun, 1u) << "the generator was never halted";
}

TEST_F(ToolsOnModels, ThePwmLatchesFollowTheScreen)
{
    start("KAVPWM.KAV");
    // 0x4300 is F9's scan code with no ASCII byte.
    platform::headless_push_key(0x4300); // F9
    ASSERT_EQ(kav_pwm::PWM_Keys(), 0);
    ASSERT_EQ(kav_pwm::Write_PWM(), NO_ERR);
    const std::vector<vboard::PwmLatch> latches = vboard::pwm_latches(*board);
    ASSERT_FALSE(latches.empty());
    EXPECT_EQ(latches.back().words, (std::array<uint32_t, 4>{8200, 8200, 8200, 4920}));
    EXPECT_NE(platform::headless_line(1).find("00002008"), std::string::npos);
}

TEST_F(ToolsOnModels, KavHllFollowsTheProgramAlongItsCycle)
{
    start("HLLDEMO.OUT");
    ASSERT_EQ(vboard::attached_model(*board), vboard::ModelId::Hll);
    ASSERT_TRUE(kav_hll::get_file_name());
    std::vector<std::string> source;
    {
        std::ifstream in(dir / "HLLDEMO.C");
        for (std::string line; std::getline(in, line);)
            source.push_back(line);
    }
    // Each entry of kHllCycle is the PC read back after the next UPDATE_CPU.
    for (uint32_t expected_pc : vboard::kHllCycle) {
        SCOPED_TRACE(expected_pc);
        ASSERT_EQ(kav_hll::UPDATE_CPU(), NO_ERR);
        ASSERT_EQ(getmem(DEBUG_CTXT + CTXT_PC, 1, &CTXT[CTXT_PC]), NO_ERR);
        EXPECT_EQ(CTXT[CTXT_PC], expected_pc);
        ASSERT_EQ(kav_hll::HLL_SRCE_LINE(), NO_ERR);
        const vboard::HllFunction* owner = nullptr;
        // Finds the function whose [start, end) range holds the PC; with overlapping ranges the
        // last match wins.
        for (const vboard::HllFunction& f : vboard::kHllFunctions)
            if (f.start <= expected_pc && expected_pc < f.end)
                owner = &f;
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(kav_hll::state.HLLfunction, owner->name);
        // The chosen source line must lie between the function's first line and its last row's
        // line.
        EXPECT_GE(kav_hll::state.debug_line, owner->begin);
        EXPECT_LE(kav_hll::state.debug_line, owner->rows.back().line);
        kav_hll::Disp_Limits();
        ASSERT_EQ(kav_hll::Display_Source(), NO_ERR);
        EXPECT_EQ(kav_hll::state.filename, "HLLDEMO.C");
    }
}

TEST_F(ToolsOnModels, KavHllEndsWhenTheRunAfterItsHaltIsLost)
{
    start("HLLDEMO.OUT");
    ASSERT_TRUE(kav_hll::get_file_name());
    // The FREERUN read (four words out, one back), the halt and its answer;
    // then the link dies and the run that would let the target go on is
    // lost. The pass ends the program with the send's text, rather than
    // following a target that stands halted.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved + 7);
    // run_program returns the status the program ended with; 1 instead of the lambda's 9 means
    // Follow_Pass ended the program itself.
    EXPECT_EQ(platform::run_program([] {
                  kav_hll::Follow_Pass();
                  return 9;
              }),
              1);
    const std::string screen = platform::screen_text_utf8();
    const std::size_t text = screen.find(Error_Strg(XMIT_ERR));
    EXPECT_NE(text, std::string::npos) << screen;
    // The crash line must follow the send's error text, on a new line after it.
    EXPECT_NE(screen.find("\nxmit_long() has crashed!", text), std::string::npos) << screen;
}

} // namespace
