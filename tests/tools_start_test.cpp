// How the tools start. The link start-up's retries when the kernel file is
// missing: paced, and ended by a key. The generators and KAV_PWM when the
// board takes nothing of the block they write right after their start:
// KAV_DTMF and KAV_PWM restart as after a later failure, KAV_SG says why and
// ends with status 1. Run in this process on a private board whose link
// dies a few words into that first write; the restart ends at the link
// start-up's reset menu, whose key ends the program through its main.
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/kav_dtmf.h"
#include "KAV5APPS/kav_pwm.h"
#include "KAV5APPS/kav_sg.h"

#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/program_end.h"
#include "program_end_check.h"
#include "script_run.h"
#include "support/temp_folder.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Without its kernel file every start-up fails at once; the retries wait
// between attempts, as a real port's time-outs make them, looking for the
// key that ends them all the while.
TEST(LinkRetries, WaitBetweenAttemptsUntilAKey)
{
    app_test::reset_host();
    const std::unique_ptr<vboard::Board> board = vboard::make_board(vboard::BoardKind::K51);
    vboard::use_board(*board); // never the shared board of the user running the tests
    const test_files::TempFolder empty("kav5_script_", true); // no kernel file, here or beside this program
    platform::headless_push_key_after(40, 0x1071); // q
    int status = -1;
    EXPECT_FALSE(kav5apps::Start_Link(10000, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(platform::headless_keys_queued(), 0);
    EXPECT_GE(platform::headless_delayed_ms(), 200);
    EXPECT_NE(platform::screen_text_utf8().find("K5X.KAV was not found"), std::string::npos);
}

struct FirstWrite : app_test::PrivateBoard {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        ASSERT_NO_FATAL_FAILURE(use_folder("tools_start_test"));
        const fs::path apps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
        for (const char* f : {"K5X.KAV", "KAVDTMF.KAV", "KAVSG.KAV", "SINE_SG.KAV", "KAVPWM.KAV"})
            fs::copy_file(apps / f, dir / f);
    }

    // Starts the target program as the tools do, counting the words that
    // takes, then puts a fresh board in place whose link dies three words
    // after that same start.
    void die_after_start(const char* target, const char* module = nullptr)
    {
        const uint64_t before = board->words_moved;
        int status = 0;
        ASSERT_TRUE(kav5apps::Start_Program(10000, target, &status));
        if (module) {
            ASSERT_EQ(common::Load_File(module, common::LOAD), common::NO_ERR); // into the running program
        }
        const uint64_t start = board->words_moved - before;
        ASSERT_NO_FATAL_FAILURE(fresh_board());
        vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved + start + 3);
    }

    static int run(int (*program)(int, char**))
    {
        char name[] = "tool";
        char* argv[] = {name, nullptr};
        return program(1, argv);
    }

    // The program restarts: its link start-up finds the link dead and shows
    // its reset menu, where a key ends the program with status 0.
    static void expect_restart_ends_at_the_menu(int (*program)(int, char**))
    {
        platform::headless_push_key_after(20, 0x2D78); // x
        EXPECT_EQ(test_end::end_status([&] { (void)run(program); }), 0);
        const std::string screen = platform::screen_text_utf8();
        EXPECT_NE(screen.find("KAV RESET AT PORT 0x378"), std::string::npos) << screen;
    }
};

TEST_F(FirstWrite, KavDtmfRestarts)
{
    ASSERT_NO_FATAL_FAILURE(die_after_start("KAVDTMF.KAV"));
    kav_dtmf::reset_kav_dtmf();
    expect_restart_ends_at_the_menu(kav_dtmf::kav_dtmf_main);
}

TEST_F(FirstWrite, KavPwmRestarts)
{
    ASSERT_NO_FATAL_FAILURE(die_after_start("KAVPWM.KAV"));
    kav_pwm::reset_kav_pwm();
    expect_restart_ends_at_the_menu(kav_pwm::kav_pwm_main);
}

TEST_F(FirstWrite, KavSgSaysWhyAndEndsNonZero)
{
    ASSERT_NO_FATAL_FAILURE(die_after_start("KAVSG.KAV", "SINE_SG.KAV"));
    kav_sg::reset_kav_sg();
    EXPECT_EQ(run(kav_sg::kav_sg_main), 1);
    const std::string screen = platform::screen_text_utf8();
    EXPECT_EQ(screen.find("Communications are being reinitialized"), std::string::npos) << screen;
    EXPECT_NE(screen.find(common::Error_Strg(common::XMIT_ERR)), std::string::npos) << screen;
}

} // namespace
