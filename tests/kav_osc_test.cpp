// KAV_OSC against a private virtual board, and its screen after a row of
// keys against a reviewed frame.
#include "platform/console_testing.h"
#include "scope_program_cases.h"

using namespace scope_cases;

namespace {

using KavOsc = ProgramRun;

TEST_F(KavOsc, TheFirstFrameWritesEverySettingAndLaterFramesOnlyTheLevelAndFlag) { first_frame_writes(*this); }
TEST_F(KavOsc, RRestartsAndSetsTheDividersAgain)
{
    r_restarts(*this);
    EXPECT_EQ(state.TA, 10);
    EXPECT_EQ(peek(variant().block + 2), 0x1428u); // F1's TA 11 is gone
}
TEST_F(KavOsc, AFrozenTargetStillEndsOnQ) { frozen_target_ends_on_q(*this); }
TEST_F(KavOsc, AMissingStandInEndsWithItsMessage) { missing_stand_in(*this); }

TEST(KavOscScreen, AfterARowOfKeys)
{
    platform::console_use_headless();
    static int16_t frame[kFrameSamples];
    for (int i = 0; i < 512; ++i)
        frame[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * 3.14159265 * i / 44.64)));
    frame[0] |= 1;
    screen_after_keys(frame, "kav_osc_keys.png");
}

TEST(KavOscRestart, TheMessageNamesTheTarget)
{
    EXPECT_EQ(Restart_Text(common::NO_ERR), "KAVOSC.KAV: \nCommunications are being reinitialized");
}

} // namespace
