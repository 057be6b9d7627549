// KAV5D's file commands as a user meets them, the program running as a
// process on a virtual board whose state lives in the test's folder: under
// a key script it assembles a source, loads it, dumps memory with SAVE and
// writes a command file, each compared byte for byte with an expected file;
// the source view and the fast load find the files the assembler wrote
// whatever their letter case; one key returns from the assembler; under
// tmux the screen comes back after EDIT has run an editor, at one key.
#include "script_run.h"
#include "tmux_pane.h"

#include "platform/dos.h"
#include "support/full_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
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
    // The banner's wait ended by Esc; each line then runs from the editor,
    // and Enter comes back from the assembler's words.
    const std::string keys =
        "Esc\n"
        "text KAV5A prog.asm\nEnter\n"
        "Enter\n"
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

// The status line, inside the COMMAND window's last row.
constexpr int kStatusRow = 22;

// The first frame of a line of the key script: the screen as the line
// before left it.
const script_run::Frame* first_frame_of_line(const script_run::Result& r, int line)
{
    const std::string mark = "(line " + std::to_string(line) + ")";
    for (const script_run::Frame& f : r.frames)
        if (f.header.find(mark) != std::string::npos)
            return &f;
    return nullptr;
}

// A session in a folder holding t2.asm (the file commands' program), on a
// board of its own; the banner's wait is ended by Esc.
script_run::Result session(const fs::path& dir, const std::string& keys)
{
    fs::copy_file(kExpected / "prog.asm", dir / "t2.asm", fs::copy_options::overwrite_existing);
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
    return script_run::run(kProgram, {}, "Esc\n" + keys, dir, o);
}

TEST(SourceView, ShowsTheListFileTheAssemblerWrote)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const script_run::Result r = session(dir.path, "text KAV5A t2.asm\nEnter\nEnter\nF4\ntext QUIT\nEnter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The assembler wrote T2.kav; the loader recorded T2.KAV.
    ASSERT_TRUE(fs::exists(dir.path / "T2.kav"));
    ASSERT_FALSE(fs::exists(dir.path / "T2.KAV"));
    const script_run::Frame* f = first_frame_of_line(r, 6);
    ASSERT_NE(f, nullptr) << r.screen;
    // The list file's lines from the entry on, the source text as typed.
    EXPECT_EQ(f->rows.at(1).substr(0, 33), "\u2502809a00 start   LDI     0,R0   ") << f->text();
    EXPECT_EQ(f->rows.at(2).substr(0, 33), "\u2502809a01 loop    ADDI    1,R0   ") << f->text();
    EXPECT_EQ(f->attr(1, 1), 0x1F) << "the PC row";
}

TEST(FastLoad, AHexNameIsRebuiltFromItsNewerListFileAndNothingFoundIsSaidOnce)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // An image of another program, older than the list file KAV5A writes.
    const fs::path stale = dir.path / "T2.HEX";
    fs::copy_file(fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav" / "PROG.HEX", stale);
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string old_image = script_run::read_text(stale);
    const script_run::Result r = session(dir.path,
                                         "text KAV5A t2.asm\nEnter\nEnter\n"
                                         "text FLF T2.hex\nEnter\n"
                                         "text FLF NOPE\nEnter\n"
                                         "x\n"
                                         "text QUIT\nEnter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Rebuilt: the writer names it T2.hex.
    const auto image = platform::dos_find(stale.string());
    ASSERT_TRUE(image);
    EXPECT_NE(script_run::read_text(*image), old_image) << "the image was not rebuilt";

    // The program of the list file, not the image's NOP, at the entry.
    const script_run::Frame* loaded = first_frame_of_line(r, 7);
    ASSERT_NE(loaded, nullptr) << r.screen;
    EXPECT_NE(loaded->rows.at(1).find("LDI 0,R0"), std::string::npos) << loaded->text();
    EXPECT_FALSE(loaded->shows("not found")) << loaded->text();

    // "FLF NOPE": the message, in white on red, until a key...
    const script_run::Frame* said = first_frame_of_line(r, 9);
    ASSERT_NE(said, nullptr) << r.screen;
    EXPECT_TRUE(said->shows("KAV, COFF or HEX file not found")) << said->text();
    EXPECT_EQ(said->attr(kStatusRow, 1), 0x4F);
    // ... and after that key the editor at once: no second message.
    const script_run::Frame* next = first_frame_of_line(r, 10);
    ASSERT_NE(next, nullptr) << r.screen;
    EXPECT_FALSE(next->shows("not found")) << next->text();
    EXPECT_NE(next->attr(kStatusRow, 1), 0x4F);
}

// A memory image that cannot be written whole (a file-size limit, as a
// full disk, with SIGXFSZ as a shell leaves it) is the command's failure
// on the status line with the reason, the old image kept and nothing else
// left; the debugger goes on and ends when asked. The limit leaves room for
// the screen file and the board's state, not for the image.
TEST(MemoryImage, ImageOntoAFullDiskIsTheCommandsFailure)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    script_run::write_text(dir.path / "B.hex", "old image\n");
    const std::string keys = "Esc\n"
                             "text MAXFLEN 0x10000\nEnter\nEsc\n"
                             "text MEM2HEX b,0x809800,0x10000\nEnter\nEsc\n"
                             "text QUIT\nEnter\n";
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()}};
    o.timeout_seconds = 60;
    constexpr rlim_t kRoom = 640 * 1024; // the image would take 850 KB
    const pid_t pid = script_run::start(kProgram, {}, keys, dir.path, o, [] {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        full_disk::limit_file_size(kRoom, true);
    });
    const script_run::Result r = script_run::finish(pid, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const script_run::Frame* failed = first_frame_of_line(r, 7);
    ASSERT_NE(failed, nullptr) << r.screen;
    EXPECT_EQ(failed->rows.at(kStatusRow)
                  .rfind("\u2551FILE/KAV/COFF/MEM to HEX convert failed: File too large ", 0),
              0u)
        << failed->text();
    EXPECT_EQ(failed->attr(kStatusRow, 1), 0x4F);
    EXPECT_EQ(script_run::read_text(dir.path / "B.hex"), "old image\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"B.hex", "board.state", "keys", "screen", "stderr", "stdin", "stdout"}));
}

// "Hit Enter to return to KAV5D" takes one key, whichever it is, not a
// line: the key after it is the editor's again.
TEST(OutsidePrograms, OneKeyReturnsFromTheAssembler)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const script_run::Result r = session(dir.path, "text KAV5A t2.asm\nEnter\nx\ntext QUIT\nEnter\n");
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_NE(r.out.find("\nHit Enter to return to KAV5D"), std::string::npos) << r.out;
    const script_run::Frame* taken = first_frame_of_line(r, 4);
    ASSERT_NE(taken, nullptr) << r.screen;
    EXPECT_EQ(taken->header, "=== key x (line 4)");
    const script_run::Frame* typed = first_frame_of_line(r, 5);
    ASSERT_NE(typed, nullptr) << r.screen;
    EXPECT_TRUE(typed->shows("\u2551t2 ")) << typed->text(); // the status line after the load, no "x"
}

// EDIT and DOS with an editor and a shell that do not exist: the status
// line names the program and says why, in white on red until a key.
TEST(OutsidePrograms, ProgramThatCannotStartIsNamedOnTheStatusLine)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"},
             {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()},
             {"VISUAL", "/nonexistent/ed"},
             {"SHELL", "/nonexistent/sh"}};
    const std::string keys = "Esc\ntext EDIT test.txt\nEnter\nEsc\ntext DOS\nEnter\nEsc\ntext QUIT\nEnter\n";
    const pid_t pid = script_run::start(kProgram, {}, keys, dir.path, o, [] { ::unsetenv("COMSPEC"); });
    const script_run::Result r = script_run::finish(pid, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    const struct {
        int line; // the key that ends the message
        const char* text;
    } cases[] = {
        {4, "Can not start /nonexistent/ed: No such file or directory"},
        {7, "Can not start /nonexistent/sh: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const script_run::Frame* said = first_frame_of_line(r, c.line);
        ASSERT_NE(said, nullptr) << r.screen;
        EXPECT_EQ(said->rows.at(kStatusRow).rfind(std::string("\u2551") + c.text + " ", 0), 0u)
            << said->text();
        EXPECT_EQ(said->attr(kStatusRow, 1), 0x4F);
        EXPECT_FALSE(said->shows("out of memory"));
    }
}

// The debugger ignores a file-size limit's signal for itself; what it runs
// from DOS and EDIT starts with the signals as the debugger was started
// with them (here a hang-up ignored, as under nohup, and SIGUSR2 held
// off, over defaults whatever the test itself was started with), so that
// a command stopped by the limit is stopped, not told EFBIG.
TEST(OutsidePrograms, ChildrenStartWithTheSignalsTheDebuggerStartedWith)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A command run by the shell, and what the limit does to a command; the
    // shell clears its mask, the editor shows it as it was given.
    script_run::write_text(dir.path / "probe.sh",
                           "grep '^SigIgn:' /proc/self/status > dos.signals\n"
                           "(ulimit -f 1; head -c 65536 /dev/zero > big)\n"
                           "echo $? > dos.status\n");
    script_run::Options o;
    o.env = {{"KAV5_LINK", "vboard"},
             {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()},
             {"COMSPEC", "/bin/sh"},
             {"EDITOR", "grep -h -E ^Sig(Ign|Blk): /proc/self/status"}};
    const std::string keys =
        "Esc\ntext DOS sh probe.sh\nEnter\ntext EDIT x.asm\nEnter\nx\ntext QUIT\nEnter\n";
    const pid_t pid = script_run::start(kProgram, {}, keys, dir.path, o, [] {
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGHUP, SIG_IGN);
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        sigprocmask(SIG_BLOCK, &usr2, nullptr);
    });
    const script_run::Result r = script_run::finish(pid, dir.path);
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_EQ(script_run::read_text(dir.path / "dos.signals"), "SigIgn:\t0000000000000001\n");
    // Ended by SIGXFSZ: 128 + 25 in the shell's words.
    EXPECT_EQ(script_run::read_text(dir.path / "dos.status"), "153\n");
    EXPECT_NE(r.out.find("SigBlk:\t0000000000000800\nSigIgn:\t0000000000000001\n"), std::string::npos)
        << r.out;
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
    pane.escape_until_gone("KAV Ready");

    pane.keys("-l 'EDIT a.asm'");
    pane.keys("Enter");
    // The terminal is the editor's: the debugger's frame is gone.
    std::string s = pane.wait_for("Hit Enter to return to KAV5D");
    EXPECT_NE(s.find("EDITOR RAN ON a.asm"), std::string::npos) << s;
    EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s;

    // One key, as soon as it is pressed, and only that key: it does not
    // reach the debugger's editor.
    pane.keys("x");
    s = pane.wait_for("DISASSEMBLY");
    EXPECT_EQ(s.find("\u2551x"), std::string::npos) << s;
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
