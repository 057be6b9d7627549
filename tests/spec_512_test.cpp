// SPEC_512's own parts: the rates of its panel with the initial settings,
// TIM0's lower bound of 1, and the keys it leaves to SIGNAL. The shared
// display is spectrum_test's; its grid and legend are compared as frames in
// spectrum_process_test.
#include "KAV5APPS/spec_512.h"

#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "spectrum_fixture.h"

#include <gtest/gtest.h>

using spectrum::state;
using spectrum_test::Display;

namespace {

struct Spec512 : ::testing::Test {
    void SetUp() override { Display::open(spec_512::VARIANT); }
    void TearDown() override { Display::close(); }
};

TEST_F(Spec512, InitialRatesAndTheTimerBound)
{
    spec_512::Spec_Grid();
    spec_512::Spec_Keys();
    EXPECT_NEAR(state.Fdac, 44642.86, 0.01);
    EXPECT_EQ(state.Fadc, state.Fdac); // bit 5 is clear, RA and RB equal TA and TB
    EXPECT_NEAR(state.hz_div, 2267.02, 0.005);
    Display::press(0x52, 3);
    EXPECT_EQ(state.TIM0, 1u);
    // Synchronous: Fadc is Fdac whatever RA and RB say.
    Display::press(0x04);
    Display::press(0x3F, 5);
    EXPECT_EQ(state.RA, 15);
    EXPECT_EQ(state.Fadc, state.Fdac);
    EXPECT_NEAR(state.Fdac, 44642.86, 0.01);
    // Asynchronous again: RA 15 lowers Fadc.
    Display::press(0x04);
    EXPECT_NEAR(state.Fadc, 1.0 / (8e-8 * 2 * 15 * 14), 0.01);
}

TEST_F(Spec512, KeysOnlySignalKnowsChangeNothing)
{
    spec_512::Spec_Grid();
    for (int scan : {0x22, 0x2E, 0x19}) {
        platform::headless_push_key(static_cast<uint16_t>(scan << 8));
        EXPECT_EQ(spec_512::Spec_Keys(), 0);
    }
    EXPECT_EQ(state.graphics_on, 1);
    EXPECT_EQ(state.T0_ctrl, 0x2C1u);
    EXPECT_EQ(platform::graph_frame_buffer().width, 640);
}

} // namespace
