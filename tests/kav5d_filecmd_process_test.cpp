// KAV5D's file commands as a user meets them, the program running as a
// process on a virtual board whose state lives in the test's folder: under
// a key script it assembles a source, loads it, dumps memory with SAVE and
// writes a command file, each compared byte for byte with an expected file;
// under tmux the screen comes back after EDIT has run an editor.
#include "script_run.h"
#include "tmux_pane.h"

#include "platform/dos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const fs::path kProgram = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";
const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav5d_filecmd";

// Writes the expected files instead of comparing, like the screens.
bool updating()
{
    const char* update = std::getenv("KAV5_UPDATE_SCREENS");
    return update && std::string(update) == "1";
}

void expect_file(const fs::path& written, const fs::path& expected)
{
    ASSERT_TRUE(fs::exists(written)) << written << " was not written";
    if (updating()) {
        fs::copy_file(written, expected, fs::copy_options::overwrite_existing);
        return;
    }
    EXPECT_EQ(script_run::read_text(written), script_run::read_text(expected)) << written.filename();
}

// The frames of a screen file where a line of the key script begins to be
// typed, each showing what the line before left, and the frame at exit.
std::string frames_between_lines(const std::string& screen)
{
    std::string kept, line_seen;
    bool keep = false;
    std::size_t at = 0;
    while (at < screen.size()) {
        std::size_t end = screen.find('\n', at);
        end = end == std::string::npos ? screen.size() : end + 1;
        const std::string row = screen.substr(at, end - at);
        at = end;
        if (row.rfind("=== ", 0) == 0) {
            const std::size_t line_at = row.find("(line ");
            const std::string line = line_at == std::string::npos ? row : row.substr(line_at);
            keep = line != line_seen && row.find("key Enter") == std::string::npos;
            line_seen = line;
        }
        if (keep)
            kept += row;
    }
    return kept;
}

TEST(FileCommandsSession, AssemblesLoadsDumpsAndSavesTheContext)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::copy_file(kExpected / "prog.asm", dir.path / "prog.asm");
    // The banner's wait ended by Esc; each line then runs from the editor.
    const std::string keys = "Esc\n"
                             "text KAV5A prog.asm\nEnter\n"
                             "text SAVE d.txt,0x809900,4,X\nEnter\n"
                             "text CSAVE\nEnter\n"
                             "text QUIT\nEnter\n";
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()}};
    const script_run::Result r = script_run::run(kProgram, {}, keys, dir.path, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // The assembler ran beside the debugger and wrote its list file.
    EXPECT_NE(r.out.find("File PROG.ASM"), std::string::npos) << r.out;
    EXPECT_TRUE(platform::dos_find((dir.path / "prog.kav").string()));
    expect_file(dir.path / "d.txt", kExpected / "d.txt");
    expect_file(dir.path / "CMDFILE.SAV", kExpected / "CMDFILE.SAV");
    script_run::Result shown = r;
    shown.screen = frames_between_lines(r.screen);
    ASSERT_EQ(script_run::parse_frames(shown.screen).size(), 6u);
    script_run::expect_screen_file(shown, kExpected / "session.screen");
}

TEST(EditOnATerminal, TheScreenComesBackAfterTheEditor)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // An editor that says what it was given and ends at once.
    const fs::path editor = dir.path / "ed.sh";
    script_run::write_text(editor, "#!/bin/sh\necho \"EDITOR RAN ON $*\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    const std::string env = "env -u VISUAL EDITOR=" + editor.string() +
                            " KAV5_LINK=vboard KAV5_VBOARD_STATE=" + (dir.path / "board.state").string() + " ";
    tmux_pane::Pane pane("kav5d_edit");
    pane.start("cd " + dir.path.string() + " && " + env + kProgram.string());
    pane.wait_for("CMD> KRV550K5x KAV Ready");
    pane.keys("Escape");
    pane.wait_for("DISASSEMBLY");
    // Escape alone, not taken for Alt with the key that follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    pane.keys("-l 'EDIT a.asm'");
    pane.keys("Enter");
    // The terminal is the editor's: the debugger's frame is gone.
    std::string s = pane.wait_for("Hit Enter to return to KAV5D");
    EXPECT_NE(s.find("EDITOR RAN ON a.asm"), std::string::npos) << s;
    EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s;

    pane.keys("Enter");
    s = pane.wait_for("DISASSEMBLY");
    EXPECT_NE(s.find("CPU REGISTERS"), std::string::npos) << s;
    EXPECT_NE(s.find("COMMAND"), std::string::npos) << s;
    EXPECT_NE(s.find("EDIT a.asm"), std::string::npos) << s; // in the history
    EXPECT_EQ(s.find("EDITOR RAN"), std::string::npos) << s;
    EXPECT_EQ(s.find("Hit Enter"), std::string::npos) << s;

    // The debugger takes keys again.
    pane.keys("-l QUIT");
    pane.keys("Enter");
    s = pane.wait_for("EXIT=0");
    EXPECT_NE(s.find("goodbye"), std::string::npos) << s;
}

} // namespace
