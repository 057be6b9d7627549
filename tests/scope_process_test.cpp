// The scope programs as processes on the virtual board, their console
// detached onto files and their graphics headless: exit statuses, the LED
// prompt, the PNG frame written when Q ends the program, and the board the
// program leaves running.
#include "vboard/models.h"
#include "vboard/residency.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";

using script_run::Outcome;

struct ScopeProcess : ::testing::Test {
    fs::path dir;
    std::string state;

    void SetUp() override
    {
        char tmpl[] = "/tmp/scope_process_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        state = (dir / "board.state").string();
        fs::create_directories(dir / "frames");
    }

    void TearDown() override { fs::remove_all(dir); }

    void stand_in(const char* name) { fs::copy_file(kApps / name, dir / name); }

    // Runs a program in the test's folder with the given keyboard input.
    Outcome run(const std::string& program, const std::string& keys, bool scripted = false)
    {
        write_file(dir / "keys", keys);
        script_run::Detached how;
        how.in = dir / "keys";
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        if (scripted) {
            how.env.insert(how.env.end(), {{"KAV5_CONSOLE", "script"},
                                           {"KAV5_KEYS", "keys"},
                                           {"KAV5_SCREEN", "screen.txt"},
                                           {"KAV5_FRAMES", (dir / "frames").string()}});
            how.unset = {"KAV5_GRAPHICS"};
        } else {
            how.env.emplace_back("KAV5_GRAPHICS", "headless:" + (dir / "frames").string());
            how.unset = {"KAV5_CONSOLE"};
        }
        return script_run::run_detached(kApps / program, {}, dir, dir / "out", how);
    }

    using Board = vboard_test::SavedBoard;
    bool open_board(Board& b) { return b.open(state); }
};

TEST_F(ScopeProcess, QLeavesTheKernelAndTheTargetRunningForTheNextProgram)
{
    stand_in("KAVTEST.KAV");
    const Outcome test = run("kav_test", "\rq");
    EXPECT_EQ(test.status, 0) << test.out;
    EXPECT_NE(test.out.find("Verify that the LED is alternating colors from RED-YELLOW-GREEN\n\n"
                            "When finished hit the ENTER key\n\nThis will cause the LED to stop "
                            "changing color\nand a sawtooth ramp signal should appear on the screen\n"
                            "The signal ringing is normal"),
              std::string::npos)
        << test.out;
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame-000001.png"));
    {
        Board b;
        ASSERT_TRUE(open_board(b));
        EXPECT_TRUE(b.file.board->kernel_running);
        EXPECT_EQ(vboard::attached_model(*b.file.board), vboard::ModelId::KavTest);
        EXPECT_NE(vboard::peek(*b.file.board, 0x809800), 0u); // the model runs: 2 or 1
    }

    stand_in("KAVOSC.KAV");
    const Outcome osc = run("kav_osc", "q");
    EXPECT_EQ(osc.status, 0) << osc.out;
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_TRUE(b.file.board->kernel_running);
    EXPECT_EQ(vboard::attached_model(*b.file.board), vboard::ModelId::KavOsc);
}

TEST_F(ScopeProcess, AScriptedRowOfKeysGivesTheReviewedScreenAndBlock)
{
    stand_in("KAVOSC.KAV");
    std::string keys = "wait 50\n";
    for (const char* k : {"1", "2", "3", "4", "5", "6", "F1", "PgUp", "T", "E", "Home", "q"})
        keys += std::string(k) + "\nwait 20\n";
    const Outcome osc = run("kav_osc", keys, true);
    EXPECT_EQ(osc.status, 0) << osc.out;
    // The screen as Q is taken: trace and status texts erased, the panel
    // showing every setting the keys changed.
    EXPECT_EQ(read_file(dir / "frames" / "frame-000012.png"),
              read_file(fs::path(KAV_SOURCE_DIR) / "tests/fixtures/scope/kav_osc_script_q.png"));
    Board b;
    ASSERT_TRUE(open_board(b));
    const vboard::Board& board = *b.file.board;
    EXPECT_EQ(vboard::peek(board, 0x809904), 0xF7u);
    EXPECT_EQ(vboard::peek(board, 0x809902), uint32_t(11 << 9 | 10 << 2));
    EXPECT_EQ(vboard::peek(board, 0x809903), 0x1C3Au);
    EXPECT_EQ(vboard::peek(board, 0x809905), 1u);
    EXPECT_EQ(vboard::peek(board, 0x808028), 1u);
}

TEST_F(ScopeProcess, FailuresEndWithANonZeroStatus)
{
    // No stand-in in the folder.
    const Outcome missing = run("spec_256", "q");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("SPEC256.KAV "), std::string::npos) << missing.out;

    // Standard input ended: nobody can ever press Q.
    stand_in("SPEC256.KAV");
    const Outcome ended = run("spec_256", "");
    EXPECT_EQ(ended.status, 1) << ended.out;

    // A key ends the LED prompt's program only through Q.
    stand_in("KAVTEST.KAV");
    EXPECT_EQ(run("kav_test", "").status, 1);
}

} // namespace
