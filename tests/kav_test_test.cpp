// KAV_TEST against a private virtual board: the reset test and LED prompt,
// the settings the first frame writes and the later frames' writes, the
// restart on R with its message, the divider order, a frozen target left
// on Q, and a missing stand-in.
#include "platform/console_testing.h"
#include "scope_fixture.h"
#include "vboard/vboard_testing.h"

#include <algorithm>

using namespace scope;
using namespace scope_fixture;

namespace {

constexpr uint32_t kBlock = 0x809800;

bool scope_write(uint32_t a)
{
    return (a >= kBlock && a <= kBlock + 5) || a == 0x808024 || a == 0x808028 || a == 0x808034 ||
           a == 0x808038;
}

std::vector<Put> scope_puts(vboard::Board& board)
{
    std::vector<Put> all = puts_in(board), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const Put& p) { return scope_write(p.address); });
    return out;
}

std::string screen_text()
{
    std::string text;
    for (const std::string& line : platform::headless_lines())
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    return text;
}

using KavTest = ScopeRun;

constexpr const char* kLedPrompt = "Verify that the LED is alternating colors from RED-YELLOW-GREEN";

TEST_F(KavTest, TheFirstFrameWritesEverySettingAndLaterFramesOnlyTheLevelAndFlag)
{
    std::vector<std::string> prompts;
    platform::headless_on_key_wait([&] {
        prompts.push_back(screen_text());
        vboard::byte_log_clear(*board); // the kernel's boot is past
    });
    press(0x1C);      // Enter at the LED prompt
    press(0x10, 40);  // Q after some frames
    EXPECT_EQ(run_program(), 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(kLedPrompt), std::string::npos) << prompts[0];
    EXPECT_NE(prompts[0].find("The signal ringing is normal"), std::string::npos);

    const std::vector<Put> w = scope_puts(*board);
    const std::vector<uint32_t> first = {kBlock + 1, 0x808028, 0x808024, 0x808038, 0x808034,
                                         kBlock + 5, kBlock + 2, kBlock + 3, kBlock + 4, kBlock};
    ASSERT_GT(w.size(), first.size() + 4);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(w[i].address, first[i]) << i;
    const uint32_t values[] = {0, 1, 0, 1, 0, 0, 0x1428, 0x1C3A, 0x0B, 2};
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(w[i].value, values[i]) << i;
    for (std::size_t i = first.size(); i < w.size(); ++i)
        EXPECT_EQ(w[i].address, (i - first.size()) % 2 ? kBlock : kBlock + 1) << i;
    // The level follows the sawtooth drawn last: AUTO 50 % of -4096..4032.
    EXPECT_EQ(static_cast<int32_t>(peek(kBlock + 1)), -32);
    // Q leaves the model running for the next program.
    EXPECT_EQ(vboard::attached_model(*board), vboard::ModelId::KavTest);
    const uint64_t jobs = vboard::model_jobs(*board);
    EXPECT_GT(jobs, 3u);
    EXPECT_FALSE(platform::graph_frame_buffer().width); // graphics closed
}

TEST_F(KavTest, AKeyWritesTheSettingsAgainWithTheDividersInTheirOrder)
{
    platform::headless_on_key_wait([&] { vboard::byte_log_clear(*board); });
    press(0x1C);
    press(0x3B, 20);  // F1 three times: TA 13, then 14
    press(0x3B, 5);
    press(0x3B, 5);
    press(0x3B, 5);
    press(0x10, 20);
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(state.TA, 14);
    EXPECT_EQ(peek(kBlock + 2), 0x1C3Au); // TA = TB: MEK_B_WORD first
    EXPECT_EQ(peek(kBlock + 3), uint32_t(14 << 9 | 10 << 2));
    int settings_writes = 0;
    for (const Put& p : scope_puts(*board))
        settings_writes += p.address == kBlock + 4;
    EXPECT_EQ(settings_writes, 5);

    uint32_t a = 0, b = 0;
    Divider_Words(10, 10, 14, 14, &a, &b);
    EXPECT_EQ(a, 0x1428u);
    EXPECT_EQ(b, 0x1C3Au);
    Divider_Words(31, 31, 63, 63, &a, &b);
    EXPECT_EQ(a, uint32_t(31 << 9 | 31 << 2));
    EXPECT_EQ(b, uint32_t(63 << 9 | 63 << 2 | 2));
}

TEST_F(KavTest, RRestartsWithTheResetTestAndTheLedPromptAgain)
{
    int prompts = 0;
    platform::headless_on_key_wait([&] { prompts += screen_text().find(kLedPrompt) != std::string::npos; });
    press(0x1C);
    press(0x13, 20);  // R in the acknowledge wait
    press(0x1C);      // the LED prompt again
    press(0x10, 20);
    state.level = 70; // kept over the restart; the dividers are not
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(state.level, 70);
}

TEST(KavTestRestart, TheMessageNamesTheTargetAndTheFailingCode)
{
    EXPECT_EQ(Restart_Text(common::NO_ERR), "KAVTEST.KAV: \nCommunications are being reinitialized");
    EXPECT_EQ(Restart_Text(common::HOST_PORT),
              std::string("KAVTEST.KAV: ") + common::Error_Strg(common::HOST_PORT) +
                  "\nCommunications are being reinitialized");
}

TEST_F(KavTest, AFrozenTargetStillEndsOnQ)
{
    // The target never finishes a frame: the flag stays 2.
    vboard::faults(*board).model_frozen = true;
    press(0x1C);
    press(0x10, 30);
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(peek(kBlock), 2u);
    EXPECT_EQ(vboard::model_jobs(*board), 0u);
}

TEST_F(KavTest, AMissingStandInEndsWithItsMessage)
{
    fs::remove(dir / "KAVTEST.KAV");
    press(0x1C);
    EXPECT_NE(run_program(), 0);
    EXPECT_NE(screen_text().find("KAVTEST.KAV "), std::string::npos) << screen_text();
}

} // namespace
