// KAV5D run as a process under tmux on a virtual board kept in a state
// file: typed "?", assignment and patch lines show their status texts, and
// the board keeps the words they wrote after QUIT.
#include "COMMON/kernel.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"

#include "saved_board.h"
#include "script_run.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kProgramDir = fs::path(KAV_BINARY_DIR) / "debugger";

struct Kav5dExecProcess : ::testing::Test {
    script_run::TempDir temp; // removed after the pane ends
    const fs::path dir = temp.path;
    tmux_pane::Pane pane{"kav5d_exec"};

    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Types a line and waits for the text its command leaves on the screen.
    void line(const std::string& typed, const std::string& shown)
    {
        SCOPED_TRACE(typed);
        pane.keys("'" + typed + "' Enter");
        pane.wait_for(shown);
    }
};

TEST_F(Kav5dExecProcess, TypedLinesShowTheirValuesAndLeaveTheirWords)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    const std::string state = (dir / "board.state").string();
    pane.start("cd " + kProgramDir.string() + " && KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state + " ./kav5d");
    pane.wait_for("CMD> KRV550K5x KAV Ready");
    // A key ends the banner's wait and is the editor's first.
    pane.keys("'?'");
    pane.wait_for(">?");
    line(" 2+3", "0x00000005 = 5");
    line("? -1", "0xffffffff = -1");
    line("*0x809800=0x1234", "*0x00809800=00001234 (4660)");
    line("ASM 0x809801 LDI 5,R0", "");
    line("? *0x809801", "0x08600005 = 140509189");
    line("R1 = -2", "0xfffffffe = -2");
    line("SB", "Operand(s) are missing");
    pane.keys("'QUIT' Enter");
    pane.wait_for("EXIT=0");

    vboard_test::SavedBoard s;
    ASSERT_TRUE(s.open(state)) << s.error;
    EXPECT_EQ(vboard::peek(*s, 0x809800), 0x1234u);
    EXPECT_EQ(vboard::peek(*s, 0x809801), 0x08600005u);
    EXPECT_EQ(vboard::peek(*s, vboard::kContextAddress + common::CTXT_R0 + 1), 0xFFFFFFFEu);
}

} // namespace
