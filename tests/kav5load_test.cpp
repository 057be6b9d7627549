// KAV5LOAD end to end: the program runs as its own process against the
// virtual board kept in a state file of the test's own, with its console
// output compared byte for byte and the board and files looked at after;
// where keys matter it runs under a key script and its screens are compared,
// and under tmux where only a terminal shows what the user reads.
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"
#include "tmux_pane.h"
#include "vboard/models.h"
#include "vboard/residency.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kProgram = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "kav5load";
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav";
const fs::path kScreens = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "script";

using test_files::read_file;
using test_files::write_file;

using script_run::Outcome;

struct Kav5Load : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::string state;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("kav5load_test_"));
        dir = folder.path;
        state = (dir / "board.state").string();
        write_file(dir / "prog.kav", read_file(kFixtures / "PROG.KAV"));
    }

    void TearDown() override { folder.remove(); }

    // Runs kav5load in the test's folder with the given arguments and no
    // keyboard, its console detached onto a file.
    Outcome run(const std::vector<std::string>& args)
    {
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        return script_run::run_detached(kProgram, args, dir, dir / "out", how);
    }

    // Runs kav5load in the test's folder under a key script.
    script_run::Result run_script(const std::vector<std::string>& args, const std::string& keys)
    {
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        return script_run::run(kProgram, args, keys, dir, o);
    }

    // The board as the last program left it.
    using Board = vboard_test::SavedBoard;
    bool open_board(Board& b) { return b.open(state); }
};

TEST_F(Kav5Load, LoadBootsTheKernelOnceAndStartsTheProgram)
{
    const Outcome first = run({"prog.kav"});
    EXPECT_EQ(first.out, "LOADING 'prog.kav'\nFILE 'prog.kav' LOADED WITH NO ERROR\n");
    EXPECT_EQ(first.status, 0);
    uint64_t booted = 0;
    {
        Board b;
        ASSERT_TRUE(open_board(b));
        const vboard::Board& board = *b.file.board;
        EXPECT_TRUE(board.kernel_running); // the kernel file came from beside the program
        EXPECT_EQ(board.run, vboard::RunState::Running);
        EXPECT_EQ(vboard::peek(board, 0x809A02), 0x44444444u);
        EXPECT_EQ(vboard::peek(board, vboard::kContextAddress + vboard::kCtxPC), 0x809A00u);
        booted = board.boot_bytes;
        EXPECT_GT(booted, 0u);
    }
    EXPECT_EQ(read_file(dir / "DASMFILE.FIL"), "PROG.KAV   Last KAV file loaded into KAV5D\n");

    // The next program finds the kernel resident.
    const Outcome second = run({"PROG"});
    EXPECT_EQ(second.out, "LOADING 'PROG'\nFILE 'PROG' LOADED WITH NO ERROR\n");
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_EQ(b.file.board->boot_bytes, booted);
}

TEST_F(Kav5Load, BootLoadsWithoutTheKernel)
{
    const Outcome r = run({"prog.kav", "/BOOT"});
    EXPECT_EQ(r.out, "BOOTLOADING 'prog.kav'\nFILE 'prog.kav' BOOTLOADED WITH NO ERROR\n");
    EXPECT_EQ(r.status, 0);
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_TRUE(vboard::boot_done(*b.file.board));
    EXPECT_FALSE(b.file.board->kernel_running);
    EXPECT_EQ(vboard::peek(*b.file.board, 0x809911), 0x80000001u);
}

TEST_F(Kav5Load, ConvertThenStopWithoutTheBoard)
{
    const Outcome r = run({"prog", "FILE2HEX", "noload"});
    EXPECT_EQ(r.out, "\n>>>> NOLOAD PROG.hex\n"); // the image by the name it was written
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "PROG.hex"), read_file(kFixtures / "PROG.HEX"));
    EXPECT_FALSE(fs::exists(state)); // the board was never opened

    const Outcome plain = run({"prog", "NoLoadPlease"});
    EXPECT_EQ(plain.out, "\n>>>> NOLOAD prog\n");
    EXPECT_FALSE(fs::exists(state));
}

TEST_F(Kav5Load, ConvertThenBootTheImage)
{
    const Outcome r = run({"prog.kav", "file2hex", "boot"});
    EXPECT_EQ(r.out, "BOOTLOADING 'PROG.hex'\nFILE 'PROG.hex' BOOTLOADED WITH NO ERROR\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "DASMFILE.FIL"), "PROG.HEX   Last KAV file loaded into KAV5D\n");
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_EQ(vboard::boot_entry(*b.file.board), 0x809A00u);
}

TEST_F(Kav5Load, ImageNameOfAFileInAFolderWithADot)
{
    fs::create_directory(dir / "v1.2");
    fs::rename(dir / "prog.kav", dir / "v1.2" / "prog.kav");
    const Outcome r = run({"v1.2/prog.kav", "FILE2HEX", "NOLOAD"});
    EXPECT_EQ(r.out, "\n>>>> NOLOAD v1.2/PROG.hex\n");
    EXPECT_TRUE(fs::exists(dir / "v1.2" / "PROG.hex"));
}

// An image that cannot be written whole (a file-size limit, as a full
// disk, with SIGXFSZ as a shell leaves it) is the conversion's failure: its
// message with the reason below it, status 1, the old image kept and
// nothing else left.
TEST_F(Kav5Load, ConversionOntoAFullDiskKeepsTheOldImage)
{
    write_file(dir / "PROG.hex", "old image\n");
    write_file(dir / "out", "");
    write_file(dir / "DASMFILE.FIL", ""); // rewritten before any load or conversion
    const auto files = [&] {
        return std::set<fs::path>{fs::directory_iterator(dir), fs::directory_iterator()};
    };
    const auto before = files();
    script_run::ChildSetup setup;
    setup.in = "/dev/null";
    setup.out = setup.err = dir / "out";
    setup.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
    setup.timeout_seconds = 60;
    const pid_t pid = ::fork();
    if (pid == 0)
        script_run::exec_in_child(kProgram, {"prog", "FILE2HEX", "NOLOAD"}, dir, setup, [] {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            full_disk::limit_file_size(256, true);
        });
    EXPECT_EQ(script_run::wait_status(pid), 1);
    EXPECT_EQ(read_file(dir / "out"),
              "\n>>>> FILE2HEX conversion error for prog\n"
              "FILE/KAV/COFF/MEM to HEX convert failed: File too large\n");
    EXPECT_EQ(read_file(dir / "PROG.hex"), "old image\n");
    EXPECT_EQ(files(), before);
}

// The file typed is loaded and recorded, never a twin whose name differs in
// case (each twin here is no program): folder twins on an absolute path,
// and file twins in one folder.
TEST_F(Kav5Load, LoadsTheFileTypedNotItsCaseTwin)
{
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "SUB");
    fs::copy_file(dir / "prog.kav", dir / "sub" / "prog.kav");
    write_file(dir / "SUB" / "PROG.KAV", "not a program\n");
    write_file(dir / "PROG.KAV", "not a program\n");
    std::string upper_dir = dir.string();
    for (char& c : upper_dir)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string name, recorded;
    } cases[] = {
        {(dir / "sub" / "prog.kav").string(), upper_dir + "/sub/PROG.KAV"},
        {"prog.kav", "prog.kav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({c.name});
        EXPECT_EQ(r.out, "LOADING '" + c.name + "'\nFILE '" + c.name + "' LOADED WITH NO ERROR\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "DASMFILE.FIL"), c.recorded + "   Last KAV file loaded into KAV5D\n");
    }
}

// The image replaces at most the one file whose name it takes, and the
// message names that file: the name the loader gives it, or the one old
// file of that name in another case; beside two twins of the user's
// (neither the image's own name) the image takes its own name and both
// stay as they were.
TEST_F(Kav5Load, ConversionNamesTheImageItWroteAndKeepsCaseTwins)
{
    const std::string image = read_file(kFixtures / "PROG.HEX");
    const struct {
        const char* what;
        std::vector<std::string> before;
        std::string named;
    } cases[] = {
        {"no old image", {}, "PROG.hex"},
        {"an old image in another case", {"prog.hex"}, "prog.hex"},
        {"two case twins of the user's", {"prog.hex", "PROG.HEX"}, "PROG.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& old : c.before)
            write_file(dir / old, "user's " + old + "\n");
        const Outcome r = run({"Prog.kav", "FILE2HEX", "NOLOAD"});
        EXPECT_EQ(r.out, "\n>>>> NOLOAD " + c.named + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / c.named), image);
        std::set<std::string> hex_files;
        for (const auto& e : fs::directory_iterator(dir))
            if (strcasecmp(e.path().extension().c_str(), ".hex") == 0)
                hex_files.insert(e.path().filename().string());
        std::set<std::string> expected(c.before.begin(), c.before.end());
        expected.insert(c.named);
        EXPECT_EQ(hex_files, expected);
        for (const std::string& old : c.before) {
            if (old != c.named) {
                EXPECT_EQ(read_file(dir / old), "user's " + old + "\n");
            }
        }
        for (const std::string& name : hex_files)
            fs::remove(dir / name);
    }
}

// Only files are case twins of the image: a link to a folder in another
// case stays the user's link, and a folder of the image's own name leaves
// the name to its file twin, which reading that name finds too.
TEST_F(Kav5Load, ConversionReplacesNoFolderNorLinkToOne)
{
    const std::string image = read_file(kFixtures / "PROG.HEX");
    fs::create_directory(dir / "images");
    fs::create_directory_symlink("images", dir / "prog.HEX");
    Outcome r = run({"Prog.kav", "FILE2HEX", "NOLOAD"});
    EXPECT_EQ(r.out, "\n>>>> NOLOAD PROG.hex\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "prog.HEX"));
    EXPECT_TRUE(fs::is_empty(dir / "images"));
    EXPECT_EQ(read_file(dir / "PROG.hex"), image);

    for (const char* made : {"prog.HEX", "PROG.hex"})
        fs::remove(dir / made);
    fs::create_directory(dir / "PROG.hex");
    write_file(dir / "prog.hex", "user's prog.hex\n");
    r = run({"Prog.kav", "FILE2HEX", "NOLOAD"});
    EXPECT_EQ(r.out, "\n>>>> NOLOAD prog.hex\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "prog.hex"), image);
    EXPECT_TRUE(fs::is_empty(dir / "PROG.hex"));
}

// No output is written through a link: a dangling link in another case is
// no twin of the image or of the record, which take their own names
// beside it; a link to a folder at the image's own name is refused as the
// folder is.
TEST_F(Kav5Load, ConversionWritesThroughNoLink)
{
    const std::string image = read_file(kFixtures / "PROG.HEX");
    fs::create_directory(dir / "images");
    fs::create_symlink("nowhere", dir / "dasmfile.fil");
    const struct {
        const char* link;
        const char* target;
        const char* out; // all the program says
        int status;
    } cases[] = {
        {"PROG.HEX", "nowhere", "\n>>>> NOLOAD PROG.hex\n", 0},
        {"PROG.hex", "images",
         "\n>>>> FILE2HEX conversion error for Prog.kav\nFILE/KAV/COFF/MEM to HEX convert failed: Is a directory\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.target, dir / c.link);
        const Outcome r = run({"Prog.kav", "FILE2HEX", "NOLOAD"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(fs::read_symlink(dir / c.link), c.target);
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir / "PROG.hex"), image);
            fs::remove(dir / "PROG.hex");
        }
        fs::remove(dir / c.link);
    }
    EXPECT_EQ(fs::read_symlink(dir / "dasmfile.fil"), "nowhere");
    EXPECT_EQ(read_file(dir / "DASMFILE.FIL"), "PROG.KAV   Last KAV file loaded into KAV5D\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_empty(dir / "images"));
}

// A folder the user may read but not write, a file-size limit of 0 (as
// "ulimit -f" leaves it, SIGXFSZ fatal) and a folder named DASMFILE.FIL:
// the record cannot be written, and the program is loaded and started all
// the same, with a line that says why the record is missing.
TEST_F(Kav5Load, LoadsAndSaysWhyTheRecordCannotBeWritten)
{
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    fs::copy_file(dir / "prog.kav", shared / "prog.kav");
    // The test's folder is open to the user the read-only case runs as.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const bool as_root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    const fs::path nobody_state = dir / "nobody";
    fs::create_directory(nobody_state);
    if (as_root && nobody) {
        ASSERT_EQ(::chown(nobody_state.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // The board with its kernel booted, for the run that may write nothing.
    ASSERT_EQ(run({"prog.kav"}).status, 0);

    enum class Way { ReadOnlyFolder, NoFileSize, FolderOfTheName };
    const struct {
        const char* what;
        Way way;
        std::string reason;
    } cases[] = {
        {"a folder the user may not write", Way::ReadOnlyFolder, "Permission denied"},
        {"a file-size limit of 0", Way::NoFileSize, "File too large"},
        {"a folder named DASMFILE.FIL", Way::FolderOfTheName, "Is a directory"},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Root writes wherever it likes: the read-only folder is read-only
        // to nobody.
        const bool as_nobody = c.way == Way::ReadOnlyFolder && as_root;
        if (as_nobody && !nobody) {
            skipped = "no user nobody to run as";
            continue;
        }
        fs::remove_all(shared / "DASMFILE.FIL");
        if (c.way == Way::FolderOfTheName)
            fs::create_directory(shared / "DASMFILE.FIL");
        fs::permissions(shared, c.way == Way::ReadOnlyFolder ? fs::perms(0555) : fs::perms(0755));
        // The output goes through a pipe, which no file-size limit stops.
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        script_run::ChildSetup setup;
        setup.in = "/dev/null";
        setup.out = setup.err = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
        const std::string board = as_nobody ? (nobody_state / "board.state").string() : state;
        setup.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", board}};
        setup.timeout_seconds = 60;
        const auto listing = [&] {
            return std::set<fs::path>{fs::directory_iterator(shared), fs::directory_iterator()};
        };
        const auto before = listing();
        const pid_t pid = ::fork();
        if (pid == 0)
            script_run::exec_in_child(kProgram, {"prog.kav"}, shared, setup, [&] {
                if (c.way == Way::NoFileSize)
                    full_disk::limit_file_size(0, true);
                if (as_nobody &&
                    (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                    ::_exit(77);
            });
        ::close(pipe_ends[1]);
        std::string out;
        char block[512];
        for (ssize_t n; (n = ::read(pipe_ends[0], block, sizeof block)) > 0;)
            out.append(block, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
        const int status = script_run::wait_status(pid);
        fs::permissions(shared, fs::perms(0755));
        if (status == 77) {
            skipped = "cannot run as nobody here";
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, "LOADING 'prog.kav'\nFILE 'prog.kav' LOADED WITH NO ERROR\n"
                       "DASMFILE.FIL could not be written: " + c.reason + "\n");
        EXPECT_EQ(listing(), before);
        if (as_nobody) { // the board refuses a state file of another user's
            ASSERT_EQ(::chown(board.c_str(), ::geteuid(), ::getegid()), 0);
        }
        Board b;
        ASSERT_TRUE(b.open(board));
        EXPECT_EQ(vboard::peek(*b.file.board, 0x809A02), 0x44444444u);
        EXPECT_EQ(b.file.board->run, vboard::RunState::Running);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(Kav5Load, FailuresEndWithTheirMessageAndStatus1)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, "You must specify a file to load\n"},
        // A conversion's failure gives its reason on the next line.
        {{"missing", "FILE2HEX"}, "\n>>>> FILE2HEX conversion error for missing\nFile not found\n"},
        {{std::string(116, 'x'), "FILE2HEX"},
         "\n>>>> FILE2HEX conversion error for " + std::string(116, 'x') + "\nFile name is too long\n"},
        {{"missing"}, "LOADING 'missing'\n\nFile not found\n"},
        {{std::string(116, 'x')}, "LOADING '" + std::string(116, 'x') + "'\n\nFile name is too long\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
    }
}

// A load the user abandoned is a task not done: status 1, as for the
// other failures, whether the key came from the keyboard or from a pipe.
TEST_F(Kav5Load, KeyDuringTheStartUpEndsBeforeTheLoad)
{
    // The key is there at the first look, right after the start-up.
    const script_run::Result r = run_script({"prog.kav"}, "x\n");
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.frames.size(), 2u) << r.screen;
    EXPECT_EQ(r.frames[0].header, "=== key x (line 1)"); // looked at, never taken
    EXPECT_EQ(r.frames[1].header, "=== exit 1");
    EXPECT_EQ(r.frames[1].rows[0], "User exit of KAV5LOAD before task complete");
    Board b;
    ASSERT_TRUE(open_board(b));
    EXPECT_EQ(vboard::peek(*b.file.board, 0x809A02), 0u);

    write_file(dir / "typed", "QUIT\n");
    script_run::Detached how;
    how.in = dir / "typed";
    how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
    const Outcome piped = script_run::run_detached(kProgram, {"prog.kav"}, dir, dir / "out", how);
    EXPECT_EQ(piped.out, "User exit of KAV5LOAD before task complete\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(vboard::peek(*b.file.board, 0x809A02), 0u);
}

TEST_F(Kav5Load, LoadShowsItsResultOnTheScreen)
{
    const script_run::Result r = run_script({"prog.kav"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ""); // the console is the screen, not standard output
    script_run::expect_screen_file(r, kScreens / "kav5load_load.screen");
}

// With KAV5_LINK unset and no printer port, the line saying that the
// virtual board stands in is the last one the user reads, after the
// screens the load clears, on the terminal the program gives back.
TEST_F(Kav5Load, FallBackNoticeOutlivesTheScreens)
{
    const int port = ::open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (port >= 0) {
        ::close(port);
        GTEST_SKIP() << "this machine has a printer port";
    }
    const char* const notice = "No printer port at /dev/parport0: using the virtual board";
    script_run::Options o;
    o.env = {{"KAV5_LINK", ""}, {"KAV5_VBOARD_STATE", state}};
    const script_run::Result r = script_run::run(kProgram, {"prog.kav"}, "", dir, o);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.frames.empty());
    const script_run::Frame& last = r.frames.back();
    EXPECT_EQ(last.rows.at(0), "FILE 'prog.kav' LOADED WITH NO ERROR") << last.text();
    EXPECT_EQ(last.rows.at(1), notice) << last.text();

    if (!tmux_pane::Pane::available())
        return;
    tmux_pane::Pane pane("kav5load");
    pane.start("cd " + dir.string() + " && env -u KAV5_LINK KAV5_VBOARD_STATE=" + state + " " +
               kProgram.string() + " prog.kav");
    const std::string s = pane.wait_for("EXIT=");
    EXPECT_NE(s.find("FILE 'prog.kav' LOADED WITH NO ERROR\n" + std::string(notice) + "\nEXIT=0"),
              std::string::npos)
        << s;
}

TEST_F(Kav5Load, HelpShowsTheUsageOfKav5Load)
{
    const script_run::Result r = run_script({"prog.kav", "-?"}, "PgDn\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    script_run::expect_screen_file(r, kScreens / "kav5load_help.screen");
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_TRUE(r.frames[0].shows("Use: KAV5LOAD file [boot][FILE2HEX][NOLOAD][switches]"));
    EXPECT_TRUE(r.frames[0].shows("  FILE2HEX          Convert file.* to file.HEX"));
    EXPECT_FALSE(fs::exists(state));

    // Without a screen the manual is plain lines on standard output.
    const Outcome plain = run({"prog.kav", "-?"});
    EXPECT_NE(plain.out.find("Use: KAV5LOAD file [boot][FILE2HEX][NOLOAD][switches]"), std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.status, 0);
}

TEST_F(Kav5Load, FirstWordIsAlwaysTheFileName)
{
    write_file(dir / "BOOT", "not a program");
    const Outcome r = run({"BOOT"});
    EXPECT_EQ(r.out.rfind("LOADING 'BOOT'\n", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 1);
}

} // namespace

// Every stand-in of the applications' target programs, loaded and started
// as the applications do it, attaches its model on the board.
TEST_F(Kav5Load, EachStandInAttachesItsModel)
{
    const struct {
        const char* file;
        vboard::ModelId id;
    } cases[] = {
        {"KAVTEST.KAV", vboard::ModelId::KavTest}, {"KAVOSC.KAV", vboard::ModelId::KavOsc},
        {"SPEC256.KAV", vboard::ModelId::Spec256}, {"FFT1024.KAV", vboard::ModelId::Fft1024},
        {"SPEC512.KAV", vboard::ModelId::Spec512}, {"MANDEL.KAV", vboard::ModelId::Mandel},
        {"KAVDTMF.KAV", vboard::ModelId::KavDtmf}, {"KAVSG.KAV", vboard::ModelId::KavSg},
        {"KAVWAV.KAV", vboard::ModelId::KavWav},   {"KAVPWM.KAV", vboard::ModelId::KavPwm},
        {"HLLDEMO.OUT", vboard::ModelId::Hll},
    };
    const fs::path apps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::copy_file(apps / c.file, dir / c.file, fs::copy_options::overwrite_existing);
        const Outcome r = run({c.file});
        EXPECT_EQ(r.status, 0) << r.out;
        Board b;
        ASSERT_TRUE(open_board(b));
        EXPECT_EQ(b.file.board->run, vboard::RunState::Running);
        EXPECT_EQ(vboard::attached_model(*b.file.board), c.id);
    }
}
