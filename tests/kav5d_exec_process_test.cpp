// KAV5D run as a process under tmux on a virtual board kept in a state
// file: typed "?", assignment and patch lines show their status texts, and
// the board keeps the words they wrote after QUIT.
#include "COMMON/kernel.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const fs::path kProgramDir = fs::path(KAV_BINARY_DIR) / "debugger";

std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

struct Kav5dExecProcess : ::testing::Test {
    fs::path dir;
    std::string socket = "kav5d_exec_" + std::to_string(getpid());

    void SetUp() override
    {
        char tmpl[] = "/tmp/kav5d_exec_process_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override
    {
        shell(tmux("kill-server") + " 2>/dev/null");
        fs::remove_all(dir);
    }

    std::string tmux(const std::string& args) const
    {
        return "LC_ALL=C.UTF-8 tmux -u -L " + socket + " -f /dev/null " + args;
    }

    void keys(const std::string& k) { shell(tmux("send-keys -t d " + k)); }

    std::string wait_for(const std::string& text)
    {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = shell(tmux("capture-pane -p -t d") + " 2>/dev/null");
            if (s.find(text) != std::string::npos)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << s;
        return s;
    }

    // Types a line and waits for the text its command leaves on the screen.
    void line(const std::string& typed, const std::string& shown)
    {
        SCOPED_TRACE(typed);
        keys("'" + typed + "' Enter");
        wait_for(shown);
    }
};

TEST_F(Kav5dExecProcess, TypedLinesShowTheirValuesAndLeaveTheirWords)
{
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    const std::string state = (dir / "board.state").string();
    shell(tmux("new-session -d -s d -x 80 -y 25 \"cd " + kProgramDir.string() +
               " && KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state + " ./kav5d; echo EXIT=\\$?; sleep 30\""));
    wait_for("CMD> KRV550K5x KAV Ready");
    // A key ends the banner's wait and is the editor's first.
    keys("'?'");
    wait_for(">?");
    line(" 2+3", "0x00000005 = 5");
    line("? -1", "0xffffffff = -1");
    line("*0x809800=0x1234", "*0x00809800=00001234 (4660)");
    line("ASM 0x809801 LDI 5,R0", "");
    line("? *0x809801", "0x08600005 = 140509189");
    line("R1 = -2", "0xfffffffe = -2");
    line("SB", "Operand(s) are missing");
    keys("'QUIT' Enter");
    wait_for("EXIT=0");

    vboard::StateFile s;
    std::string error;
    ASSERT_TRUE(vboard::open_state_file(s, vboard::BoardKind::K51, state, error)) << error;
    EXPECT_EQ(vboard::peek(*s.board, 0x809800), 0x1234u);
    EXPECT_EQ(vboard::peek(*s.board, 0x809801), 0x08600005u);
    EXPECT_EQ(vboard::peek(*s.board, vboard::kContextAddress + common::CTXT_R0 + 1), 0xFFFFFFFEu);
    vboard::close_state_file(s);
}

} // namespace
