// KAV5D as a process on a virtual board whose state lives in a folder of
// the test's own: under tmux for what only a terminal shows (the banner,
// the frame, an error's colours, QUIT giving the terminal back, a missing
// kernel file), and detached for the refusal to run without a terminal.
#include "vboard/residency.h"
#include "vboard/vboard.h"

#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const fs::path kProgramDir = fs::path(KAV_BINARY_DIR) / "debugger";

struct Kav5dProcess : ::testing::Test {
    script_run::TempDir temp; // removed after the pane ends
    const fs::path dir = temp.path;
    tmux_pane::Pane pane{"kav5d"};

    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    std::string state() const { return (dir / "board.state").string(); }

    std::string env() const { return "KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state() + " "; }

    // The board record in the state file, for a look or a fault.
    template <class F>
    void with_board(F f)
    {
        vboard_test::SavedBoard s;
        ASSERT_TRUE(s.open(state())) << s.error;
        f(*s);
    }

    // ---- tmux --------------------------------------------------------------------

    // Runs the debugger in the pane (ending a former run's pane); false
    // without tmux.
    bool start_terminal(const std::string& args = "")
    {
        if (!tmux_pane::Pane::available())
            return false;
        pane.start("cd " + kProgramDir.string() + " && " + env() + "./kav5d " + args);
        return true;
    }

    std::string screen() { return pane.screen(); }
    void keys(const std::string& k) { pane.keys(k); }
    std::string wait_for(const std::string& text, bool colours = false) { return pane.wait_for(text, colours); }
};

TEST_F(Kav5dProcess, BootsShowsTheFrameAndQuitsThenFindsTheKernelResident)
{
    if (!start_terminal())
        GTEST_SKIP() << "tmux is not installed";
    std::string s = wait_for("CMD> KRV550K5x KAV Ready");
    EXPECT_NE(s.find("KRV550K5x KAV Debugger"), std::string::npos) << s;
    EXPECT_NE(s.find("KAV5 version 1.22"), std::string::npos) << s;
    uint64_t booted = 0;
    with_board([&](vboard::Board& b) { booted = b.boot_bytes; });
    EXPECT_GT(booted, 0u);

    // The wait ends after 5 seconds; the frame with the first prompt follows.
    s = wait_for("Enter a command or F1 for help");
    EXPECT_NE(s.find("DISASSEMBLY"), std::string::npos) << s;
    EXPECT_NE(s.find("MEMORY"), std::string::npos) << s;
    EXPECT_NE(s.find("CMD>"), std::string::npos) << s;
    EXPECT_EQ(s.find("KAV5 version"), std::string::npos) << s;

    // An unknown word: its error in bright white on red.
    keys("frobnicate Enter");
    s = wait_for("Bad expression", true);
    const std::string line = s.substr(s.rfind('\n', s.find("Bad expression")) + 1,
                                      s.find("Bad expression") - s.rfind('\n', s.find("Bad expression")));
    EXPECT_TRUE(line.find("48;5;124") != std::string::npos || line.find("41") != std::string::npos) << line;

    keys("QUIT Enter");
    s = wait_for("EXIT=0");
    EXPECT_NE(s.find("KRV550K5x KAV Debugger - goodbye"), std::string::npos) << s;
    // The terminal is the shell's again: the debugger's frame is gone.
    EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s;

    // A second run finds the kernel resident and boots nothing; a key typed
    // during the banner ends the wait and is the first key of the editor.
    ASSERT_TRUE(start_terminal());
    wait_for("CMD> KRV550K5x KAV Ready");
    with_board([&](vboard::Board& b) { EXPECT_EQ(b.boot_bytes, booted); });
    keys("Q");
    s = wait_for("\u2551>Q");
    EXPECT_EQ(s.find("KAV5 version"), std::string::npos) << s;
    keys("UIT Enter");
    wait_for("EXIT=0");
}

// QUIT clears the terminal itself, not only the debugger's screen: the
// shell's lines from before the debugger do not stand above the banner.
TEST_F(Kav5dProcess, QuitLeavesTheBannerAloneOnTheTerminal)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    pane.start("echo A SHELL LINE; cd " + kProgramDir.string() + " && " + env() + "./kav5d");
    wait_for("CMD> KRV550K5x KAV Ready");
    pane.escape_until_gone("KAV Ready");
    keys("-l QUIT");
    keys("Enter");
    const std::string s = wait_for("EXIT=0");
    EXPECT_EQ(s.find("A SHELL LINE"), std::string::npos) << s;
    EXPECT_EQ(s.rfind("\u250C\u2500", 0), 0u) << s; // the banner's frame on the first row
    EXPECT_NE(s.find("KRV550K5x KAV Debugger - goodbye"), std::string::npos) << s;
}

// End while the program runs leaves the screen cleared with its words above
// the banner.
TEST_F(Kav5dProcess, EndLeavesItsWordsAboveTheBanner)
{
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "SAMPLE.KAV", dir / "SAMPLE.KAV");
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state()}};
    const script_run::Result r =
        script_run::run(kProgramDir / "kav5d", {}, "Esc\ntext LOAD SAMPLE\nEnter\nF5\nEnd\n", dir, o);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.frames.empty());
    const script_run::Frame& last = r.frames.back();
    ASSERT_TRUE(last.is_exit()) << last.header;
    EXPECT_EQ(last.rows.at(0), "KAV5D exited normaly with application running") << last.text();
    EXPECT_EQ(last.rows.at(2), "\u2502 KRV550K5x KAV Debugger - goodbye \u2502") << last.text();
    EXPECT_EQ(last.rows.at(4), "") << last.text();
}

// Without a terminal the debugger refuses at once, on standard error, and
// leaves the board alone: the link is never started.
TEST_F(Kav5dProcess, WithoutATerminalItRefusesBeforeTheLinkStarts)
{
    const std::string out =
        tmux_pane::shell("cd " + kProgramDir.string() + " && " + env() + "./kav5d </dev/null 2>" +
                         (dir / "err").string() + "; echo EXIT=$?");
    EXPECT_EQ(out, "EXIT=1\n");
    EXPECT_EQ(test_files::read_file(dir / "err"),
              "KAV5D needs a terminal: standard input is not a terminal\n");
    EXPECT_FALSE(fs::exists(state()));
}

TEST_F(Kav5dProcess, MissingKernelFileEndsWithStatusOne)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    fs::copy_file(kProgramDir / "kav5d", bin / "kav5d");
    pane.start("cd " + bin.string() + " && " + env() + "./kav5d");
    const std::string s = wait_for("EXIT=1");
    EXPECT_NE(s.find("K5X.KAV was not found in the current directory or startup path"), std::string::npos)
        << s;
}

// The command-line editor on a real terminal: editing keys, the cursor
// column and shape, the history, Tab, a pasted line, Alt+1, Ctrl+S.
TEST_F(Kav5dProcess, EditorOnATerminal)
{
    if (!start_terminal())
        GTEST_SKIP() << "tmux is not installed";
    const std::string output = (dir / "pane.out").string();
    pane.pipe_output(output);
    wait_for("CMD> KRV550K5x KAV Ready");
    auto escape = [&](const std::string& gone) { pane.escape_until_gone(gone); };
    escape("KAV Ready"); // ends the banner's wait; the editor empties its line
    auto cursor_x = [&](int want) {
        int x = -1;
        for (int i = 0; i < 100 && x != want; ++i) {
            x = pane.cursor_x();
            if (x != want)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return x;
    };
    keys("-l RDRAWWZ");
    wait_for("RDRAWWZ");
    keys("BSpace Left Delete");
    wait_for("RDRAW ");
    keys("Home");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int c0 = cursor_x(-2); // the first interior column of the status row
    ASSERT_GT(c0, 0);
    keys("Right Insert E");
    wait_for("REDRAW");
    EXPECT_EQ(cursor_x(c0 + 2), c0 + 2);
    keys("End");
    EXPECT_EQ(cursor_x(c0 + 6), c0 + 6);
    keys("Enter");
    std::string s = wait_for("\u2551 REDRAW");
    keys("Up");
    s = wait_for("\u2551REDRAW"); // recalled on the status row
    keys("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys("Tab");
    for (int i = 0; i < 100; ++i) {
        s = screen();
        size_t first = s.find("\u2551 REDRAW");
        if (first != std::string::npos && s.find("\u2551 REDRAW", first + 1) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    size_t first = s.find("\u2551 REDRAW");
    EXPECT_NE(s.find("\u2551 REDRAW", first + 1), std::string::npos) << s; // twice in the history

    // Ctrl+S is dropped and output goes on.
    keys("C-s");
    keys("-l Ctrl");
    wait_for("║Ctrl");
    escape("║Ctrl"); // the editor empties its line

    // A pasted line keeps every character.
    const std::string pasted = "MEM 1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+18+19+20";
    keys("-l '" + pasted + "'");
    wait_for(pasted);
    escape(pasted);

    // Alt+1 is F1: the commands box.
    keys("M-1");
    wait_for(" COMMANDS ");
    escape(" COMMANDS ");

    keys("-l QUIT");
    keys("Enter");
    wait_for("EXIT=0");
    std::string bytes = tmux_pane::shell("cat " + output);
    EXPECT_NE(bytes.find("\x1b[1 q"), std::string::npos); // block: overwrite mode
    EXPECT_NE(bytes.find("\x1b[3 q"), std::string::npos); // underline: insert mode
    const size_t last_block = bytes.rfind("\x1b[1 q");
    const size_t restored = bytes.rfind("\x1b[0 q");
    EXPECT_TRUE(restored != std::string::npos && restored > last_block); // the terminal's own shape back
    EXPECT_EQ(bytes.find("\x1b[2 q"), std::string::npos); // tmux's reset, a steady block, is no user's own
}

// The editor through the scripted console: the frame of each key shows the
// screen and cursor as the key arrived.
TEST_F(Kav5dProcess, EditorUnderAKeyScript)
{
    const std::string keys = "Esc\ntext RDRAWWZ\nBackspace\nLeft\nDel\nHome\nRight\nIns\ntext E\nEnd\nEnter\n"
                             "Up\nDown\nTab\nAlt+1\nEsc\ntext QUIT\nEnter\n";
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state()}};
    const script_run::Result r = script_run::run(kProgramDir / "kav5d", {}, keys, dir, o);
    EXPECT_EQ(r.status, 0) << r.err;
    auto frame = [&](int line) -> const script_run::Frame& {
        for (const script_run::Frame& f : r.frames)
            if (f.header.find("(line " + std::to_string(line) + ")") != std::string::npos)
                return f;
        ADD_FAILURE() << "no frame for line " << line;
        return r.frames.front();
    };
    auto col = [](const script_run::Frame& f) { return std::atoi(f.cursor.substr(f.cursor.find(" col ") + 5).c_str()); };
    ASSERT_GT(r.frames.size(), 10u);
    EXPECT_TRUE(frame(3).shows("\u2551RDRAWWZ")) << frame(3).text();
    EXPECT_TRUE(frame(6).shows("\u2551RDRAW ")) << frame(6).text();
    const int c0 = col(frame(7)); // after Home
    EXPECT_EQ(col(frame(3)), c0 + 7);
    EXPECT_NE(frame(8).cursor.find("solid"), std::string::npos) << frame(8).cursor;   // overwrite
    EXPECT_NE(frame(10).cursor.find("normal"), std::string::npos) << frame(10).cursor; // insert
    EXPECT_TRUE(frame(11).shows("\u2551REDRAW ")) << frame(11).text();
    EXPECT_EQ(col(frame(11)), c0 + 6);
    EXPECT_TRUE(frame(13).shows("\u2551REDRAW ")) << frame(13).text(); // Up recalled it
    const std::string after_tab = frame(15).text();
    const size_t first = after_tab.find("\u2551 REDRAW");
    EXPECT_NE(after_tab.find("\u2551 REDRAW", first + 1), std::string::npos) << after_tab; // Tab ran it again
    EXPECT_TRUE(frame(16).shows(" COMMANDS ")) << frame(16).text(); // Alt+1 is F1
    EXPECT_TRUE(r.frames.back().is_exit());
}

} // namespace

TEST_F(Kav5dProcess, TheFrameShowsTheBoardsWordsAndRegisters)
{
    if (!start_terminal())
        GTEST_SKIP() << "tmux is not installed";
    wait_for("Enter a command or F1 for help");
    keys("QUIT Enter");
    wait_for("EXIT=0");
    // A word and a register put on the board show in the next run's windows.
    with_board([&](vboard::Board& b) { vboard::poke(b, 0x809801, 0x0C800000); });
    ASSERT_TRUE(start_terminal());
    std::string s = wait_for("Enter a command or F1 for help");
    EXPECT_NE(s.find("809800   00000000 0c800000"), std::string::npos) << s; // the memory grid
    EXPECT_NE(s.find("809801          NOP"), std::string::npos) << s;         // the disassembly
    EXPECT_NE(s.find("PC   00809"), std::string::npos) << s;            // the CPU window
    keys("QUIT Enter");
    wait_for("EXIT=0");
}
