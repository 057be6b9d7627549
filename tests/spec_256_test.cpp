// SPEC_256 against a private virtual board, its start screen showing the
// tone over the converter's noise floor; the engine as SPEC_256 builds it
// (full trigger word, window-only min/max, hpos to 128, "Voffs"); its
// screen after a row of keys against a reviewed frame.
#include "platform/console_testing.h"
#include "scope_program_cases.h"
#include "support/claim_watch.h"

using namespace scope_cases;

namespace {

using Spec256 = ProgramRun;

TEST_F(Spec256, TheFirstFrameWritesEverySettingAndLaterFramesOnlyTheLevelAndFlag) { first_frame_writes(*this); }
TEST_F(Spec256, RRestartsKeepingItsSettings)
{
    r_restarts(*this);
    EXPECT_EQ(state.TA, 11);
    EXPECT_EQ(peek(variant().block + 2), uint32_t(11 << 9 | 10 << 2));
}
TEST_F(Spec256, AFrozenTargetStillEndsOnQ) { frozen_target_ends_on_q(*this); }
TEST_F(Spec256, AMissingStandInEndsWithItsMessage) { missing_stand_in(*this); }

// The strobe that asks for a frame and the acknowledge waited for hold the
// board as every transaction does, as does the reset test of a restart.
TEST_F(Spec256, EveryAccessHoldsTheBoard)
{
    test_board::ClaimWatch watch;
    test_board::watch_claims(watch, *board);
    press(0x13, 10); // R
    press(0x10, 40); // Q
    EXPECT_EQ(run_program(), 0);
    EXPECT_GT(vboard::model_jobs(*board), 10u);
    EXPECT_GT(watch.accesses, 0);
    EXPECT_EQ(watch.unclaimed, 0);
}

TEST_F(Spec256, TheStartScreenShowsTheToneOverTheConvertersNoiseFloor)
{
    // At the start settings (-1.300 Voffs, 0.200 V/div) the graph's bottom
    // edge, y 300, stands for the value 1517: the floor lies above it across
    // the width, the tone's spike at value 40 (x 80) high above the floor.
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    platform::graphics_use_headless(frames.string());
    press(0x10, 5); // Q, a few frames after the start
    EXPECT_EQ(run_program(), 0);
    png_frame::Indexed screen;
    ASSERT_TRUE(png_frame::read_png(frames / "frame-000001.png", &screen));
    // The trace is drawn in XOR colour 15: 15 on black, 13 on the grid, 8
    // on the status texts. The level marks take x 0 to 10.
    auto trace_at = [&](int x, int y) {
        const uint8_t c = screen.pixels[static_cast<size_t>(y) * screen.width + 81 + x];
        return c == 15 || c == (15 ^ 2) || c == (15 ^ 7);
    };
    auto top_of = [&](int x) {
        for (int y = 0; y < 300; ++y)
            if (trace_at(x, y))
                return y;
        return 300;
    };
    int floor_columns = 0, floor_top = 300, tone_top = 300;
    for (int x = 12; x < 512; ++x) {
        if (x >= 70 && x < 92) {
            tone_top = std::min(tone_top, top_of(x));
            continue;
        }
        bool floor = false;
        for (int y = 200; y < 300; ++y)
            floor = floor || trace_at(x, y);
        floor_columns += floor;
        floor_top = std::min(floor_top, top_of(x));
    }
    EXPECT_GT(floor_columns, 470) << "of 478 columns";
    EXPECT_GE(floor_top, 200);
    EXPECT_LT(tone_top, floor_top - 100) << "the tone rises far above the floor";
}

using Spec256Engine = scope_fixture::EngineScreen;

TEST_F(Spec256Engine, VariantSettingsAndBounds)
{
    EXPECT_EQ(state.control, 0x03);
    EXPECT_EQ(VOLTS_DIV[state.vdiv], 0.2f);
    EXPECT_EQ(state.vshift, -1.3f);
    state.hpos = 128;
    press(0x4D);
    Scope_Keys();
    EXPECT_EQ(state.hpos, 128);
    state.mode = Mode::DC;
    state.level = 100;
    Trig_Level();
    EXPECT_EQ(state.trig_word, 32768); // sent in full
}

TEST_F(Spec256Engine, MinAndMaxCoverTheWindowWithTheZerosPastTheFrame)
{
    static int16_t frame[kFrameSamples];
    for (int i = 0; i < 256; ++i)
        frame[i] = static_cast<int16_t>(100 + i);
    frame[3] = 7;      // low two bits cleared: 4, left of the window
    state.hpos = 128;
    state.vshift = 0.0f; // the zero line on the graph
    Show_Panel();
    state.lamp = 0;
    Draw_Trace(frame);
    EXPECT_EQ(state.min, 0); // values 256..383 lie past the frame
    EXPECT_EQ(state.max, (100 + 255) & 0xFFFC);
    // The trace reaches x 511, its last 127 values along the zero line,
    // where it turns the grid's green to 2 ^ 15.
    const platform::FrameBuffer& fb = platform::graph_frame_buffer();
    auto pixel = [&](int x, int y) { return fb.pixels[static_cast<size_t>(y) * fb.width + 81 + x]; };
    for (int x = 258; x <= 511; ++x)
        ASSERT_EQ(pixel(x, 150), 2 ^ 15) << x;
    EXPECT_EQ(pixel(512, 150), 2);
    state.hpos = 0;
    Draw_Trace(frame); // erase: min and max as before the first draw
    Draw_Trace(frame);
    EXPECT_EQ(state.min, 4);
    EXPECT_EQ(state.max, (100 + 255) & 0xFFFC);
    frame[5] = -3;     // 0xFFFD & 0xFFFC: -4
    Draw_Trace(frame);
    EXPECT_EQ(state.min, -4);
}

TEST(Spec256Screen, AfterARowOfKeys)
{
    platform::console_use_headless();
    static int16_t frame[kFrameSamples];
    for (int i = 0; i < 256; ++i)
        frame[i] = static_cast<int16_t>(std::max(64 + 4 * (i % 4), 8000 >> std::min(14, 2 * std::abs(i - 40))));
    screen_after_keys(frame, "spec_256_keys.png");
}

} // namespace
