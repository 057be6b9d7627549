// KAV5A run as a program on sources written for the purpose: the whole list
// file against expected files written by hand (the date line aside), with
// includes, loops, conditionals, message blocks and the summary; the exit
// status; the screen; options and names; the list files loaded into the
// virtual board; and the kernel of the virtual board built from its source.
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/opcodes.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"
#include "file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace common;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav5a";
const fs::path kKernelFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kernel";
const fs::path kProgram = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kBuiltKernels = fs::path(KAV_BINARY_DIR) / "target";

using test_files::read_file;
using test_files::write_file;

// The list file without its second line, the date and time of the run.
std::string without_date(const std::string& text)
{
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos)
        return text;
    return text.substr(0, first + 1) + text.substr(second + 1);
}

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

struct Kav5a : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::string screen;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("kav5a_test_"));
        dir = folder.path;
        for (const auto& entry : fs::directory_iterator(kFixtures))
            if (entry.path().extension() == ".ASM")
                fs::copy_file(entry.path(), dir / entry.path().filename());
    }

    void TearDown() override { folder.remove(); }

    // Runs the program in the test's folder; answers its exit status and
    // keeps what it showed. Keys come from `keys` (none: end of input).
    // `shell` runs first in the same shell: limits for the program, say.
    int run(const std::string& args, const std::string& keys = "", const std::string& shell = "")
    {
        write_file(dir / "keys.txt", keys);
        const std::string command = "cd " + quoted(dir.string()) + " && " + shell + quoted(kProgram.string()) +
                                    " " + args + " < keys.txt > screen.txt 2>&1";
        const int status = std::system(command.c_str());
        screen = read_file(dir / "screen.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string list(const char* name) { return read_file(dir / name); }
};

// ---- What the program links -----------------------------------------------------

// KAV5A links the core and the symbol, message, float and string modules of
// the common library: no link, loader or window code.
TEST(Kav5aProgram, LinksNoLinkLoaderOrWindowCode)
{
    const std::string command = "nm -C " + quoted(kProgram.string()) + " 2>/dev/null";
    std::string symbols;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            symbols.append(buffer, n);
        pclose(p);
    }
    if (symbols.empty())
        GTEST_SKIP() << "nm is not available";
    EXPECT_NE(symbols.find("asmcore::Assemble_Line("), std::string::npos);
    for (const char* name : {"common::getmem(", "common::putmem(", "common::xmit_long(", "common::LOADKAVA(",
                             "common::Disp_Menu(", "common::Edit_Help_Msg("})
        EXPECT_EQ(symbols.find(name), std::string::npos) << name;
}

// ---- Whole list files ---------------------------------------------------------

TEST_F(Kav5a, ListFilesMatchTheExpectedFiles)
{
    const struct {
        const char* source;
        const char* list;
        int status;
        const char* what;
    } cases[] = {
        {"MAIN", "MAIN.kav", 0, "sections, a parallel pair, nested and empty includes, a loop, conditionals, overlap"},
        {"ERRS", "ERRS.kav", 1, "the fifth error ends pass 1; a failed pair takes its || line along"},
        {"WARN", "WARN.kav", 1, "the fifth warning, reported by the core, fails pass 2"},
        {"LONG", "LONG.kav", 1, "a line over 177 characters is reported, not split"},
        {"GLOBAL", "GLOBAL.kav", 0, "the caution after the end line"},
        {"NOTHING", "NOTHING.kav", 0, "an empty source: two empty passes, entry 0"},
        {"NOFILE", "NOFILE.kav", 1, "a missing source is fatal"},
        {"DEEP", "DEEP.kav", 1, "a ninth nested include is fatal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + ": " + c.what);
        EXPECT_EQ(run(c.source), c.status) << screen;
        const std::string expected = read_file(kFixtures / (std::string(c.source) + ".KAV"));
        EXPECT_EQ(without_date(list(c.list)), without_date(expected));
    }
}

TEST_F(Kav5a, HeaderDateIsTheFixedFormOfTheLocalTime)
{
    ASSERT_EQ(run("MAIN"), 0);
    const std::string text = list("MAIN.kav");
    const std::size_t start = text.find('\n') + 1;
    const std::string line = text.substr(start, text.find('\n', start) - start);
    ASSERT_EQ(line.size(), 5u + 24u) << line;
    EXPECT_EQ(line.substr(0, 5), ">>>> ");
    EXPECT_EQ(line[5 + 3], ' ');   // weekday, month, day
    EXPECT_EQ(line[5 + 7], ' ');
    EXPECT_EQ(line[5 + 13], ':');  // hh:mm:ss
    EXPECT_EQ(line[5 + 16], ':');
    EXPECT_EQ(line[5 + 19], ' ');  // year
}

// Sources with CR LF line ends give the same list file.
TEST_F(Kav5a, CarriageReturnsEndLinesToo)
{
    for (const char* name : {"MAIN.ASM", "INC1.ASM", "INC2.ASM"}) {
        std::string text = read_file(dir / name), crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_file(dir / name, crlf);
    }
    EXPECT_EQ(run("MAIN"), 0);
    EXPECT_EQ(without_date(list("MAIN.kav")), without_date(read_file(kFixtures / "MAIN.KAV")));
}

// A repeated block whose count an included .loop sets again and again is
// read again at most as often as a .loop allows, so the run ends.
TEST_F(Kav5a, RepeatedBlockEndsWhenAnIncludedLoopResetsTheCount)
{
    write_file(dir / "OUTER.ASM", "        .loop   2\n        .include \"inner.asm\"\n        .endloop\n        .end\n");
    write_file(dir / "INNER.ASM", "        .loop   5\n");
    EXPECT_EQ(run("OUTER"), 1);
    EXPECT_NE(list("OUTER.kav").find(">>>>  use: .endloop   ; end .loop code\n"), std::string::npos);
}

// A line short enough as read but longer than a line once its tabs are
// expanded is reported as over-long, not cut and assembled without its tail.
TEST_F(Kav5a, LineLongOnlyOnceTabsExpandIsReported)
{
    write_file(dir / "TABS.ASM", "        NOP\n" + std::string(23, '\t') + "XYZ\n        NOP\n        .end\n");
    EXPECT_EQ(run("TABS"), 1);
    EXPECT_NE(list("TABS.kav").find("TABS.ASM     line 2: ERROR 1  WARNING 0\n"
                                    ">>>>  Line is longer than 177 characters\n"),
              std::string::npos)
        << list("TABS.kav");
}

// A failing line takes the next line along only when that is its parallel
// half: "||" in a comment makes no half, and that line is assembled (and
// reported) on its own.
TEST_F(Kav5a, OnlyARealParallelHalfJoinsAFailingLine)
{
    write_file(dir / "BARS.ASM", "        XYZ\n        QQQ     ; a || b\n        ABC\n||      QQQ\n        .end\n");
    EXPECT_EQ(run("BARS"), 1);
    const std::string text = list("BARS.kav");
    EXPECT_NE(text.find(">>>>  Unknown opcode\n>>>>         XYZ\n>>>>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("BARS.ASM     line 2: ERROR 2  WARNING 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(">>>>         ABC\n>>>> ||      QQQ\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("line 4:"), std::string::npos) << "the half went with its line";
}

// Only a regular file is assembled: an included device is reported as a
// file that cannot be opened (reading /dev/zero would never end).
TEST_F(Kav5a, IncludedDeviceCannotBeOpened)
{
    write_file(dir / "DEV.ASM", "        .include \"/dev/null\"\n        NOP\n        .end\n");
    EXPECT_EQ(run("DEV"), 1);
    EXPECT_NE(list("DEV.kav").find("Can not open /dev/null"), std::string::npos) << list("DEV.kav");
}

// The location counter wraps at 32 bits, as target addresses do: code at
// the top of the signed range assembles on past it, and the section's
// length is taken in the same arithmetic.
TEST_F(Kav5a, LocationCounterWrapsPastTheSignedRange)
{
    write_file(dir / "TOP.ASM", "        .start  \"top\",0x7FFFFFFF\n        .sect   \"top\"\n"
                                "        NOP\n        NOP\n        .end\n");
    EXPECT_EQ(run("TOP"), 0);
    const std::string text = list("TOP.kav");
    EXPECT_NE(text.find("0x7fffffff 0x0c800000"), std::string::npos) << text;
    EXPECT_NE(text.find("0x80000000 0x0c800000"), std::string::npos) << text;
    EXPECT_NE(text.find("0x7fffffff  0x80000001  0x00000002"), std::string::npos) << text;
}

// An error that only pass 2 finds fails the run without a summary.
TEST_F(Kav5a, ErrorsOfPassTwoEndWithoutSummaryAndStatusOne)
{
    write_file(dir / "P2.ASM", "        LDI     5,R0\n        LDI     5,R99\n        NOP\n");
    EXPECT_EQ(run("P2"), 1);
    const std::string text = list("P2.kav");
    EXPECT_NE(text.find(">>>> Errors: 0  Warnings: 0\n"), std::string::npos);
    EXPECT_NE(text.find(">>>> Errors: 1  Warnings: 0\n"), std::string::npos);
    EXPECT_NE(text.find("0x00809803 0x0c800000         NOP\n"), std::string::npos) << "the pass goes on";
    EXPECT_EQ(text.find("END KAV"), std::string::npos);
}

// ---- Screen ---------------------------------------------------------------------

TEST_F(Kav5a, QuietShowsHeaderPassLinesEntryOverlapAndEnd)
{
    ASSERT_EQ(run("MAIN"), 0);
    for (const char* shown : {">>>> KAV5A K5x Vessari Assembler Rev 1.22", ">>>> File MAIN.ASM", ">>>> PASS 1 Complete",
                              ">>>> PASS 2 Complete", ">>>> ENTRY 0x00809802",
                              ">>>> over             data <=overlays=> code", ">>>> END KAV"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    for (const char* hidden : {"Include Open", "ref ", "sect ", "nocode"})
        EXPECT_EQ(screen.find(hidden), std::string::npos) << hidden;

    ASSERT_EQ(run("MAIN V"), 0);
    for (const char* shown : {">>>> Include Open : inc1.asm", ">>>> ref            start 0x00809900  1     1",
                              ">>>> sect             code 0x00809900  0x0080990a  0x0000000a"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown;
    EXPECT_EQ(screen.find("nocode"), std::string::npos) << "body lines go to the list file alone";
}

TEST_F(Kav5a, MessageBlocksAreAlwaysShown)
{
    EXPECT_EQ(run("ERRS Q"), 1);
    EXPECT_NE(screen.find(">>>> ERRS.ASM     line 3: ERROR 2  WARNING 0\n>>>>  Unknown opcode\n"), std::string::npos)
        << screen;
}

TEST_F(Kav5a, PauseWaitsForAKeyBeforeEnding)
{
    EXPECT_EQ(run("MAIN P", "x"), 0);
    EXPECT_NE(screen.find("PAUSED: Hit key to exit"), std::string::npos);
}

// ---- Options and names ---------------------------------------------------------

TEST_F(Kav5a, UsageWithoutArgumentsOrWithHelp)
{
    for (const char* args : {"", "MAIN HELP", "MAIN ?", "MAIN q/h"}) {
        SCOPED_TRACE(args);
        fs::remove(dir / "MAIN.kav");
        EXPECT_EQ(run(args), 0);
        EXPECT_NE(screen.find("KAV5A version 1.22\n------------------\nKAV5A FILE[.ASM] [OPTIONS]\n"), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("      Wxxx     Warning limit xxx (def=5)\n"), std::string::npos);
        EXPECT_NE(screen.find("  FILE.KAV      Assembler output - a loadable list file\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "MAIN.kav"));
    }
}

TEST_F(Kav5a, ErrorAndWarningLimits)
{
    const struct {
        const char* args;
        const char* pass_line;
        int status;
    } cases[] = {
        {"ERRS E", ">>>> Errors: 2  Warnings: 0\n", 1},        // no digit: limit 1
        {"ERRS VERBOSE", ">>>> Errors: 2  Warnings: 0\n", 1},  // its E
        {"ERRS E0x2", ">>>> Errors: 3  Warnings: 0\n", 1},
        {"ERRS e40", ">>>> Errors: 6  Warnings: 0\n", 1},      // clamped to 32: all six
        {"WARN W", ">>>> Errors: 1  Warnings: 2\n", 1},
        {"WARN W8", ">>>> Errors: 0  Warnings: 5\n", 0},
        {"WARN w200", ">>>> Errors: 0  Warnings: 5\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), c.status);
        const std::string source(c.args, std::string(c.args).find(' '));
        const std::string text = list((source + ".kav").c_str());
        EXPECT_NE(text.find(c.pass_line), std::string::npos) << text;
        EXPECT_EQ(text.find(">>>> END KAV") != std::string::npos, c.status == 0);
    }
}

TEST_F(Kav5a, SourceAndListFileNames)
{
    write_file(dir / "prog.src", "        NOP\n");
    write_file(dir / "prog.asm", "        NOP\n        NOP\n");
    EXPECT_EQ(run("prog"), 0);
    EXPECT_NE(list("PROG.kav").find(">>>> File PROG.ASM\n"), std::string::npos);
    EXPECT_NE(list("PROG.kav").find("0x00809803 0x0c800000"), std::string::npos);
    EXPECT_EQ(run("prog.src"), 0);
    EXPECT_NE(list("PROG.kav").find(">>>> File PROG.SRC\n"), std::string::npos);
    EXPECT_EQ(list("PROG.kav").find("0x00809803 0x0c800000"), std::string::npos) << "the file is written anew";
}

// Beside their case twins the folder and file typed are assembled, and the
// list file goes beside the source.
TEST_F(Kav5a, SourceBesideACaseTwinIsTheOneTyped)
{
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "SUB");
    write_file(dir / "sub" / "prog.asm", "        NOP\n        NOP\n");
    write_file(dir / "SUB" / "PROG.ASM", "        NOP\n");
    write_file(dir / "sub" / "PROG.ASM", "        NOP\n");
    EXPECT_EQ(run("sub/prog.asm"), 0);
    EXPECT_NE(list("sub/prog.kav").find(">>>> File sub/prog.asm\n"), std::string::npos);
    EXPECT_NE(list("sub/prog.kav").find("0x00809803 0x0c800000"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "SUB" / "PROG.kav"));
}

// The list file replaces the one old list file of its name in another case
// (an upper-case "SAMPLE.KAV" beside its source), which a load of the
// program then finds; beside two twins of the user's it takes its own name
// and leaves both.
TEST_F(Kav5a, ListFileReplacesOnlyTheListFileOfItsName)
{
    write_file(dir / "sample.asm", "        NOP\n");
    write_file(dir / "SAMPLE.KAV", "an old list file\n");
    EXPECT_EQ(run("sample"), 0);
    EXPECT_NE(list("SAMPLE.KAV").find(">>>> File SAMPLE.ASM\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "SAMPLE.kav"));

    write_file(dir / "prog.asm", "        NOP\n");
    write_file(dir / "prog.kav", "the user's\n");
    write_file(dir / "PROG.KAV", "the user's too\n");
    EXPECT_EQ(run("prog"), 0);
    EXPECT_NE(list("PROG.kav").find(">>>> File PROG.ASM\n"), std::string::npos);
    EXPECT_EQ(list("prog.kav"), "the user's\n");
    EXPECT_EQ(list("PROG.KAV"), "the user's too\n");
}

TEST_F(Kav5a, ListFileThatCannotBeCreatedIsFatal)
{
    fs::create_directory(dir / "MAIN.kav");
    EXPECT_EQ(run("MAIN"), 1);
    EXPECT_NE(screen.find(">>>> FATAL ERROR: >> CAN NOT OPEN MAIN.kav: Is a directory\n"), std::string::npos)
        << screen;
    EXPECT_TRUE(fs::is_directory(dir / "MAIN.kav"));
}

// A list file that cannot be written whole (a full disk, here a file size
// limit of a few KB) is fatal: the message, status 1, and the old list
// file as it was, no cut-off one. The limit is a failed write, not a death
// by SIGXFSZ, whether or not the shell ignores that signal. The end line,
// and the caution that follows it, are shown once the list file is in
// place: never before the fatal error.
TEST_F(Kav5a, ListFileOntoAFullDiskIsFatalAndKeepsTheOldOne)
{
    write_file(dir / "BIG.ASM",
               "        .global start\nstart   NOP\n        .loop   1000\n        NOP\n        .endloop\n");
    write_file(dir / "BIG.kav", "old list file\n");
    write_file(dir / "keys.txt", "");
    write_file(dir / "screen.txt", "");
    const auto files = [&] { return std::set<fs::path>{fs::directory_iterator(dir), fs::directory_iterator()}; };
    const auto before = files();
    for (const char* limit : {"ulimit -f 8; ", "trap '' XFSZ; ulimit -f 8; "}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(run("BIG", "", limit), 1);
        EXPECT_NE(screen.find(">>>> FATAL ERROR: >> CAN NOT OPEN BIG.kav: File too large\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("END KAV"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("CAUTION"), std::string::npos) << screen;
        EXPECT_EQ(list("BIG.kav"), "old list file\n");
        EXPECT_EQ(files(), before);
    }

    EXPECT_EQ(run("BIG"), 0);
    EXPECT_NE(list("BIG.kav").find(">>>> END KAV\n>>>> BIG.ASM      line 1: ERROR 0  WARNING 0\n"),
              std::string::npos);
    const std::size_t end = screen.find(">>>> END KAV\n");
    EXPECT_NE(end, std::string::npos) << screen;
    EXPECT_LT(end, screen.find("CAUTION: .ref .def and .global are ignored by KAV5A")) << screen;
}

// A symbolic link where the list file goes is replaced, not written through.
TEST_F(Kav5a, ListFileReplacesAPlantedLink)
{
    write_file(dir / "victim", "precious");
    write_file(dir / "PROG.ASM", "        NOP\n");
    fs::create_symlink(dir / "victim", dir / "PROG.kav");
    EXPECT_EQ(run("prog"), 0);
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir / "PROG.kav"));
    EXPECT_NE(list("PROG.kav").find(">>>> END KAV\n"), std::string::npos);
}

// A link to a device where the list file goes is refused, the reason
// saying what is at the name.
TEST_F(Kav5a, ListFileAtALinkToADeviceSaysWhatIsThere)
{
    write_file(dir / "PROG.ASM", "        NOP\n");
    fs::create_symlink("/dev/null", dir / "PROG.kav");
    EXPECT_EQ(run("prog"), 1);
    EXPECT_NE(screen.find(
                  ">>>> FATAL ERROR: >> CAN NOT OPEN PROG.kav: the name is a link to a device, not a file\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(fs::read_symlink(dir / "PROG.kav"), "/dev/null");
}

// Every list file name the file system takes is written, however little
// room it leaves for a temporary's name beside it (255 bytes here); a
// longer one is refused with the file system's reason. Nothing else is
// left in the folder.
TEST_F(Kav5a, ListFilesTakeEveryNameTheFileSystemTakes)
{
    ASSERT_EQ(::pathconf(dir.c_str(), _PC_NAME_MAX), 255) << "the lengths below are chosen for that limit";
    for (const std::size_t length : {200u, 220u, 230u, 250u, 255u, 256u}) {
        SCOPED_TRACE(length);
        const std::string base(length - 4, 'A'); // the list file BASE.kav, from the source BASE.S
        write_file(dir / (base + ".S"), "        NOP\n");
        if (length <= 255) {
            EXPECT_EQ(run(base + ".S"), 0) << screen;
            EXPECT_NE(list((base + ".kav").c_str()).find(">>>> END KAV\n"), std::string::npos);
        } else {
            EXPECT_EQ(run(base + ".S"), 1);
            EXPECT_NE(screen.find(">>>> FATAL ERROR: >> CAN NOT OPEN " + base + ".kav: File name too long\n"),
                      std::string::npos)
                << screen;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A source named like its list file (x.kav) is not deleted to make room.
TEST_F(Kav5a, SourceIsNeverReplacedByItsListFile)
{
    write_file(dir / "x.kav", "        NOP\n");
    EXPECT_EQ(run("x.kav"), 1);
    EXPECT_NE(screen.find(">>>> FATAL ERROR: >> CAN NOT OPEN X.kav\n"), std::string::npos) << screen;
    EXPECT_EQ(read_file(dir / "x.kav"), "        NOP\n");
}

// The self-test runs without a terminal and ends with its totals: every
// row of the opcode table draws its share of words, and no word that
// disassembles to an instruction assembles to another word.
TEST_F(Kav5a, SelfTestRunsHeadlessToItsTotals)
{
    long total = 0;
    for (int row = 1; asmcore::opcode_table[row].id != asmcore::ID_WORD; ++row) {
        const std::int32_t n = static_cast<std::int32_t>(~asmcore::opcode_table[row].mask);
        total += static_cast<long>(std::log(n > 0 ? n : 1) * 20.0 + 4.0);
    }
    EXPECT_EQ(run("X D"), 0);
    EXPECT_NE(screen.find("Finished!\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" words    " + std::to_string(total) + " total\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("DASM->ASSM Error Detected"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "X.kav")) << "no list file in this mode";
}

// ---- Into the virtual board -------------------------------------------------------

struct Kav5aBoard : Kav5a {
    std::unique_ptr<vboard::Board> board;

    void SetUp() override
    {
        Kav5a::SetUp();
        reset_common();
        platform::reset_multiplex();
        platform::reset_portio();
    }

    void TearDown() override
    {
        platform::reset_portio();
        Kav5a::TearDown();
    }

    void use_board(vboard::BoardKind kind, bool kernel)
    {
        board = vboard::make_board(kind);
        if (kernel)
            vboard::start_kernel(*board);
        vboard::use_board(*board);
        TARGET = kind == vboard::BoardKind::K52 ? 1 : 0;
        DEBUG_CTXT = vboard::kContextAddress;
    }
};

// The words of a list file's word lines by address, later lines winning.
std::map<uint32_t, uint32_t> listed_words(const std::string& text)
{
    std::map<uint32_t, uint32_t> words;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 21 && line.compare(0, 2, "0x") == 0 && line[11] == '0')
            words[static_cast<uint32_t>(std::stoul(line.substr(0, 10), nullptr, 16))] =
                static_cast<uint32_t>(std::stoul(line.substr(11, 10), nullptr, 16));
    return words;
}

TEST_F(Kav5aBoard, AssembledListFileLoadsTheListedWords)
{
    ASSERT_EQ(run("MAIN"), 0);
    use_board(vboard::BoardKind::K51, true);
    for (uint32_t a = 0x809800; a < 0x809A00; ++a)
        vboard::poke(*board, a, 0xDEADBEEF);
    const std::string name = (dir / "MAIN.kav").string();
    ASSERT_EQ(LOADKAVA(name.c_str(), LOAD), NO_ERR);

    const std::map<uint32_t, uint32_t> words = listed_words(list("MAIN.kav"));
    ASSERT_EQ(words.size(), 10u);  // code 0x809900-0x809909, data over 0x809904-0x809905
    for (const auto& [address, value] : words)
        EXPECT_EQ(vboard::peek(*board, address), value) << std::hex << address;
    EXPECT_EQ(vboard::peek(*board, 0x80990A), 0xDEADBEEFu);
    EXPECT_EQ(vboard::peek(*board, 0x809904), 0x11u) << "the data section is loaded after the code";
    EXPECT_EQ(ENTRY, 0x809802u);
}

// ---- The kernel built from its source -----------------------------------------

TEST_F(Kav5aBoard, KernelBuiltFromSourceIsTheHandWrittenOne)
{
    for (const char* kernel : {"K5X.KAV", "K52.KAV"}) {
        SCOPED_TRACE(kernel);
        const std::string built = read_file(kBuiltKernels / kernel);
        const std::string hand = read_file(kKernelFixtures / kernel);
        ASSERT_FALSE(built.empty()) << "the build assembles the kernel";
        EXPECT_EQ(without_date(built), without_date(hand));
    }
}

TEST_F(Kav5aBoard, KernelBuiltFromSourceBootsLikeTheHandWrittenOne)
{
    const struct {
        vboard::BoardKind kind;
        const char* kernel;
    } cases[] = {{vboard::BoardKind::K51, "K5X.KAV"}, {vboard::BoardKind::K52, "K52.KAV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        std::vector<uint32_t> area[2];
        const fs::path files[2] = {kBuiltKernels / c.kernel, kKernelFixtures / c.kernel};
        for (int i = 0; i < 2; ++i) {
            use_board(c.kind, false);
            reset_link();
            DEBUG_CTXT = 0;
            const std::string name = files[i].string();
            ASSERT_EQ(LOADKAVA(name.c_str(), BOOT), NO_ERR) << name;
            ASSERT_TRUE(vboard::boot_done(*board));
            EXPECT_EQ(vboard::boot_entry(*board), vboard::kKernelArea);
            for (uint32_t a = 0; a < vboard::kKernelAreaWords; ++a)
                area[i].push_back(vboard::peek(*board, vboard::kKernelArea + a));
            ASSERT_EQ(get_buswidth(), NO_ERR);
            ASSERT_EQ(GET_DEBUG_CTXT(), NO_ERR);
            EXPECT_EQ(DEBUG_CTXT, vboard::kContextAddress);
            uint32_t step = 0;
            ASSERT_EQ(getmem(vboard::kStepLoc, 1, &step), NO_ERR) << "the booted kernel answers";
            EXPECT_EQ(step, vboard::kNopWord);
        }
        EXPECT_EQ(area[0], area[1]);
    }
}

} // namespace
