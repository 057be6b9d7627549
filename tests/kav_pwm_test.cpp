// KAV_PWM: the keys' effects and bounds, the display's frequencies, and the
// block written to a private virtual board.
#include "KAV5APPS/kav_pwm.h"

#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace common;

namespace {

// Each test gets its own virtual board from the base fixture and starts from the program's reset
// state, so settings changed by one test never carry into the next.
struct KavPwm : app_test::PrivateBoard {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        // The reset runs only after the board is up; the ASSERT above ends SetUp first if the base
        // fails.
        kav_pwm::reset_kav_pwm();
    }

    // Presses a key (scan code; shifted function keys have their own codes).
    void press(int scan)
    {
        // The scan code goes in the high byte with ASCII 0, as function keys arrive; 0x1E61 below
        // pairs scan 0x1E with 'a'.
        platform::headless_push_key(static_cast<uint16_t>(scan << 8));
        // A handled key other than R returns 0; R returns 1, as the restart test shows.
        ASSERT_EQ(kav_pwm::PWM_Keys(), 0);
    }

    // The panel is 30 columns wide, so only those are compared.
    std::string row(int r) { return platform::headless_line(r).substr(0, 30); }
};

TEST_F(KavPwm, TheStartScreenShowsSinglePrecisionFrequencies)
{
    kav_pwm::PWM_Keys();
    const char* expected[] = {
        "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
        "\xBA  F1:F2   T0 prd = 00002000 \xBA",
        "\xBA  F3:F4   T0 cnt = 00000000 \xBA",
        "\xBA                            \xBA",
        "\xBA  F5:F6   T1 prd = 00002008 \xBA",
        "\xBA  F7:F8   T1 cnt = 00000000 \xBA",
        "\xBA                            \xBA",
        "\xBA  FT0         = 7.6294e+02  \xBA",
        "\xBA  FT1         = 7.6220e+02  \xBA",
        "\xBA  Fpwm=FT0-FT1= 7.4432e-01  \xBA",
        "\xBA                            \xBA",
        "\xBA  F9:F10     R/G =       50 \xBA",
        "\xCC\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB9",
        "\xBA (Q)uit (R)eset             \xBA",
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
    };
    // The panel is 15 rows high.
    for (int r = 0; r < 15; ++r)
        EXPECT_EQ(row(r), expected[r]) << r;
}

TEST_F(KavPwm, KeysAndTheirBounds)
{
    using namespace kav_pwm;
    // F9 takes R/G from 50 to 60 and sets both periods equal, so Fpwm is 0; T1 count is 60 % of
    // 8200, 4920.
    press(0x43); // F9 from the start
    EXPECT_EQ(state.rg_ratio, 60);
    EXPECT_EQ(state.t0_period, 8200);
    EXPECT_EQ(state.t1_period, 8200);
    EXPECT_EQ(state.t0_count, 8200);
    EXPECT_EQ(state.t1_count, 4920);
    EXPECT_EQ(row(9), "\xBA  Fpwm=FT0-FT1= 0.0000e+00  \xBA");

    reset_kav_pwm();
    state.t1_period = 2;
    // From 2, the first two presses reach 0 and the third is clamped.
    press(0x40);
    press(0x40);
    press(0x40); // F6 below 0 stays at 0
    EXPECT_EQ(state.t1_period, 0);
    EXPECT_EQ(row(8), "\xBA  FT1         = 6.2500e+06  \xBA");

    // Shift+F2 leaves a period of 1 unchanged, and Shift+F1 takes 0 up to 1.
    state.t0_period = 1;
    press(0x55); // Shift+F2 on 1
    EXPECT_EQ(state.t0_period, 1);
    state.t0_period = 0;
    press(0x54); // Shift+F1 on 0
    EXPECT_EQ(state.t0_period, 1);

    // The T0 count is kept between 0 and the T0 period.
    state.t0_period = 100;
    state.t0_count = 0;
    press(0x3E); // F4 on 0
    EXPECT_EQ(state.t0_count, 0);
    state.t0_count = 100;
    press(0x3D); // F3 at the period
    EXPECT_EQ(state.t0_count, 100);

    // Shift+F9 leaves R/G at 100; T0's period follows T1's 5000, and T1's count is 100 % of it.
    state.rg_ratio = 100;
    state.t1_period = 5000;
    press(0x5C); // Shift+F9 at 100
    EXPECT_EQ(state.rg_ratio, 100);
    EXPECT_EQ(state.t0_period, 5000);
    EXPECT_EQ(state.t1_count, 5000);

    // 16777216 is 2^24, the highest period F1 allows.
    state.t0_period = 16777216;
    press(0x3B); // F1 at the top
    EXPECT_EQ(state.t0_period, 16777216);

    EXPECT_EQ(Scale_Up(10), 12);
    EXPECT_EQ(Scale_Down(10), 10);
    EXPECT_EQ(Scale_Down(1), 1);
}

TEST_F(KavPwm, AnUnlistedKeyChangesNothingAndRIsARestart)
{
    kav_pwm::PWM_Keys();
    // The marker stays only if the ignored key does not redraw the screen.
    platform::gotoxy(1, 20);
    platform::cputs("marker");
    platform::headless_push_key(0x1E61); // A: read, ignored, no redraw
    EXPECT_EQ(kav_pwm::PWM_Keys(), 0);
    EXPECT_EQ(platform::headless_line(19).substr(0, 6), "marker");
    platform::headless_push_key(0x1372); // R
    EXPECT_EQ(kav_pwm::PWM_Keys(), 1);
}

TEST_F(KavPwm, TheBlockIsWrittenWithItsFirstWordLast)
{
    kav_pwm::state.t0_period = 0x100;
    kav_pwm::state.t0_count = 0x40;
    kav_pwm::state.t1_period = 0x101;
    kav_pwm::state.t1_count = 0x20;
    vboard::byte_log_clear(*board);
    ASSERT_EQ(kav_pwm::Write_PWM(), NO_ERR);
    const uint32_t expected[] = {0x100, 0x100, 0x40, 0x101, 0x20};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(vboard::peek(*board, kav_pwm::PWM_BLOCK + k), expected[k]) << k;
    // The addresses of the five writes, in order, from the board's byte log.
    EXPECT_EQ(app_test::addresses(app_test::writes_in(*board)), (std::vector<uint32_t>{0x809C01, 0x809C02, 0x809C03, 0x809C04, 0x809C00}));

    // The link fails once one more word moves, so the next block write must report an error.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    EXPECT_NE(kav_pwm::Write_PWM(), NO_ERR);
}

} // namespace
