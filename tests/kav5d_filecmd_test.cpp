// KAV5D's file commands on a private virtual board: the SAVE dump against
// hand-written bytes, the image length limit, the loads with their name
// default, the fast load's HEX cache, the command files written and
// replayed, and the outside programs (a stub editor, the real assembler,
// the shell).
#include "kav5d_fixture.h"

#include "debugger/cmdfile.h"
#include "debugger/exec.h"
#include "debugger/filecmd.h"
#include "debugger/filecmd_parts.h"
#include "platform/console_testing.h"

#include "COMMON/loadfile.h"
#include "platform/dos.h"
#include "support/full_disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

using namespace debugger;
using kav5d_test::Kav5dTest;
using test_files::read_file;
using test_files::write_file;
namespace fs = std::filesystem;

namespace keys = platform::scan;
namespace keyword = platform::keyword;
constexpr uint16_t KEY_A = keys::A << 8 | 'a';
namespace {

// What the interpreter handed on, line by line: the file commands run,
// every other command is only recorded (its handler is not this module's).
std::vector<std::string> handed;
std::vector<int> handed_codes;

common::MSGS record_or_run(int code, int redraw)
{
    handed.push_back(Cmd_Text);
    handed_codes.push_back(code);
    const common::MSGS rc = Exec_File_Command(code);
    if (rc != common::UNKN_ERR)
        return rc;
    if (code == C_END)
        return common::d_end;
    return code == C_HELP || code == C_REDRAW ? Exec_Command(code, redraw) : common::NO_ERR;
}

struct FileCmd : Kav5dTest {
    void SetUp() override
    {
        Kav5dTest::SetUp();
        start(25);
        handed.clear();
        handed_codes.clear();
        Do_Command_exec = record_or_run;
    }

    static common::MSGS run(const std::string& line)
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        return Do_Command(buf, 1);
    }

    // A command that hands the terminal to another program, with the key
    // that brings the debugger back queued for it.
    static common::MSGS run_and_return(const std::string& line)
    {
        platform::headless_push_key(KEY_A);
        const common::MSGS rc = run(line);
        EXPECT_EQ(platform::headless_keys_queued(), 0) << line << ": the key was not taken";
        return rc;
    }

    static void poke(uint32_t address, std::vector<uint32_t> words)
    {
        ASSERT_EQ(common::putmem(address, static_cast<uint32_t>(words.size()), words.data()), common::NO_ERR);
    }

    static bool screen_shows(const std::string& text)
    {
        for (const std::string& row : platform::headless_lines())
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    void copy_fixture(const char* from, const char* to)
    {
        fs::copy_file(fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / from, dir / to,
                      fs::copy_options::overwrite_existing);
    }
};

// The header as written for a command line, a first address and a length.
std::string header_of(const std::string& cmd, const char* start, const char* end, const char* length)
{
    std::string h = ">" + cmd.substr(0, 64) + "\n>START : " + start + "\n>END   : " + end + "\n>LENGTH: " + length + "\n";
    const std::string fill = ">HEADER FILL TO OFFSET 0x80" + std::string(43, '.');
    return h + fill.substr(0, 126 - h.size()) + "\r\n";
}

TEST_F(FileCmd, SaveHeaderIsHandWrittenBytes)
{
    ASSERT_EQ(run("SAVE d.txt,0x809800,0,L"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "d.txt"), ">SAVE d.txt,0x809800,0,L\n"
                                        ">START : 0x00809800\n"
                                        ">END   : 0x008097ff\n"
                                        ">LENGTH: 0x00000000\n"
                                        ">HEADER FILL TO OFFSET 0x80..............\r\n");
}

TEST_F(FileCmd, SaveHeaderIs128BytesForShortAndLongLines)
{
    // 20, 64 and 90 characters (a command file's line): beyond 64 the
    // command text is cut so that the fill still fits.
    for (std::size_t len : {20u, 64u, 90u}) {
        std::string line = "SAVE h,0x809800,1,X";
        line.insert(5, std::string(len - line.size(), ' ')); // blanks the interpreter drops
        ASSERT_EQ(line.size(), len);
        ASSERT_EQ(run(line), common::NO_ERR) << len;
        const std::string text = read_file(dir / "h");
        ASSERT_EQ(text.size(), 128u + 10u) << len;
        EXPECT_EQ(text.substr(0, 128), header_of(line, "0x00809800", "0x00809800", "0x00000001")) << len;
    }
}

TEST_F(FileCmd, SaveWritesEveryTypeAsItsForm)
{
    poke(0x809800, {0xFFFFFFFEu, 0x12345678u});
    poke(0x809810, {0x00000000u, 0x80000000u}); // DSP floats 1.0 and 0.0
    const struct {
        const char* type;
        uint32_t first;
        std::string entries;
    } cases[] = {
        {"L", 0x809800, "-2\r\n305419896\r\n"},
        {"long", 0x809800, "-2\r\n305419896\r\n"},
        {"U", 0x809800, "4294967294\r\n305419896\r\n"},
        {"UNSIGNED", 0x809800, "4294967294\r\n305419896\r\n"},
        {"X", 0x809800, "fffffffe\r\n12345678\r\n"},
        {"H", 0x809800, "fffffffe\r\n12345678\r\n"},
        {"HEX", 0x809800, "fffffffe\r\n12345678\r\n"},
        {"B", 0x809800, std::string("\xfe\x78", 2)},
        {"BIN", 0x809800, std::string("\xfe\x78", 2)},
        {"BINARY", 0x809800, std::string("\xfe\x78", 2)},
        {"C", 0x809800, std::string("\xfe\x78", 2)},
        {"CHAR", 0x809800, std::string("\xfe\x78", 2)},
        {"I", 0x809800, std::string("\xfe\xff\x78\x56", 4)},
        {"INTEGER", 0x809800, std::string("\xfe\xff\x78\x56", 4)},
        {"W", 0x809800, std::string("\xfe\xff\xff\xff\x78\x56\x34\x12", 8)},
        {"WORD", 0x809800, std::string("\xfe\xff\xff\xff\x78\x56\x34\x12", 8)},
        {"F", 0x809810, "+1.000000e+00\r\n+0.000000e+00\r\n"},
        {"FLOAT", 0x809810, "+1.000000e+00\r\n+0.000000e+00\r\n"},
    };
    for (const auto& c : cases) {
        char line[80];
        std::snprintf(line, sizeof line, "SAVE t.bin,0x%06x,2,%s", c.first, c.type);
        ASSERT_EQ(run(line), common::NO_ERR) << c.type;
        const std::string text = read_file(dir / "t.bin");
        ASSERT_GE(text.size(), 128u) << c.type;
        EXPECT_EQ(text.substr(128), c.entries) << c.type;
    }
    ASSERT_EQ(run("SAVE t.bin,0x809800,1,D"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "t.bin").substr(128, 18), "00809800 fffffffe ");
}

TEST_F(FileCmd, SaveRefusesInTheOrderOfItsChecks)
{
    const std::pair<const char*, common::MSGS> cases[] = {
        {"SAVE d.bin,0x809800,16", common::EXPR_ERR},          // no type
        {"SAVE d.bin,0x809800,16,Q", common::EXPR_ERR},        // unknown type
        {"SAVE d.bin,0x809800,16,B,9", common::XTRA_ARG},
        {"SAVE d.bin,nosuch,16,B", common::EXPR_ERR},
        {"SAVE d.bin,0x809800,4097,B", common::BAD_LENGTH},
        {"SAVE d.bin,0x809800,-1,B", common::BAD_LENGTH},
        {"SAVE abcdefghi.bin,0x809800,1,B", common::FILE_LEN}, // 13 characters
        {"SAVE d.txt 0x809800 16 L", common::EXPR_ERR},        // blanks do not separate
        {"SAVE nodir/d.bin,0x809800,1,B", common::EXT_MSG_ERR},
    };
    for (const auto& [line, rc] : cases)
        EXPECT_EQ(run(line), rc) << line;
    EXPECT_STREQ(common::Error_Strg(common::EXT_MSG_ERR), "Can not open file: No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "d.bin"));
    EXPECT_EQ(run("SAVE abcdefgh.bin,0x809800,1,B"), common::NO_ERR); // 12 characters
    EXPECT_EQ(fs::file_size(dir / "abcdefgh.bin"), 129u);
    EXPECT_EQ(run("SAVE d.bin,0x809800,4096,B"), common::NO_ERR);
    EXPECT_EQ(fs::file_size(dir / "d.bin"), 128u + 4096u);
}

// An output made of parts (a dump of words read from the board; a full
// save's command file and its image) is put in place only whole: when a
// part cannot be had (the board stops answering during the read, the image
// does not fit on the disk) every old file stays as it was, nothing else is
// left, and the result says why.
TEST_F(FileCmd, AnOutputWithAPartMissingKeepsEveryOldFile)
{
    const auto files = [&] {
        return std::set<fs::path>{fs::directory_iterator(dir), fs::directory_iterator()};
    };
    constexpr rlim_t kNoLimit = RLIM_INFINITY;
    constexpr rlim_t kRoomForTheCommandFileOnly = 4096;
    const struct {
        const char* line;
        rlim_t limit;   // the disk's room for one file
        bool dead_link; // the board stops answering during the read
    } cases[] = {
        {"SAVE d.txt,0x809800,100,X", kNoLimit, true},
        {"MEM2HEX m,0x809800,100", kNoLimit, true},
        {"MEM2COFF m,0x809800,100", kNoLimit, true},
        {"CSAVEALL c.sav", kNoLimit, true},
        {"CSAVEALLCOFF c.sav", kNoLimit, true},
        {"CSAVEALL c.sav", kRoomForTheCommandFileOnly, false},
        {"CSAVEALLCOFF c.sav", kRoomForTheCommandFileOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.dead_link ? ", a dead link" : ", a full disk"));
        // The outputs, found by a save that goes through, then made old.
        std::map<fs::path, std::string> before;
        for (const fs::path& file : files())
            before[file] = read_file(file);
        ASSERT_EQ(run(c.line), common::NO_ERR);
        std::vector<fs::path> outputs;
        for (const fs::path& file : files())
            if (!before.count(file) || before[file] != read_file(file))
                outputs.push_back(file);
        ASSERT_FALSE(outputs.empty());
        for (const fs::path& file : outputs)
            write_file(file, "old\n");
        const auto old = files();
        const std::string why = full_disk::text_of_limited(c.limit, [&] {
            if (c.dead_link)
                board->faults.dead_after_words = static_cast<int64_t>(board->words_moved) + 60;
            const char* text = common::Error_Strg(run(c.line));
            return std::string(text ? text : "");
        });
        EXPECT_NE(why, "") << "a failure, with its message";
        if (!c.dead_link) {
            EXPECT_NE(why.find("File too large"), std::string::npos) << why;
        }
        for (const fs::path& file : outputs)
            EXPECT_EQ(read_file(file), "old\n") << file;
        EXPECT_EQ(files(), old);
    }
}

// A dump or a command file that cannot be written whole (a full disk) is
// no success, says why, and leaves the old file as it was; the full save's
// image too.
TEST_F(FileCmd, WritesOntoAFullDiskKeepTheOldFiles)
{
    const auto files = [&] { return std::set<fs::path>{fs::directory_iterator(dir), fs::directory_iterator()}; };
    const struct {
        const char* line;
        const char* file;
    } cases[] = {
        {"SAVE d.txt,0x809800,400,X", "d.txt"},
        {"CSAVE ctx.sav", "ctx.sav"},
        {"CSAVEALL all.sav", "all.sav"},
        {"CSAVEALL all.sav", "FULLSAVE.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, "old\n");
        const auto before = files();
        EXPECT_NE(full_disk::run_limited(64, [&] { return int(run(c.line)); }), int(common::NO_ERR));
        EXPECT_EQ(read_file(dir / c.file), "old\n");
        EXPECT_EQ(files(), before);
    }
    for (const char* line : {"CSAVE ctx.sav", "SAVE d.txt,0x809800,400,X"}) {
        EXPECT_EQ(full_disk::text_of_limited(64, [&] { return std::string(common::Error_Strg(run(line))); }),
                  "Can not open file: File too large")
            << line;
    }
}

// A symbolic link planted where an output goes is replaced, not written
// through.
TEST_F(FileCmd, OutputsReplaceAPlantedLink)
{
    write_file(dir / "victim", "precious");
    for (const char* name : {"d.txt", "ctx.sav", "m.hex"})
        fs::create_symlink(dir / "victim", dir / name);
    EXPECT_EQ(run("SAVE d.txt,0x809800,4,X"), common::NO_ERR);
    EXPECT_EQ(run("CSAVE ctx.sav"), common::NO_ERR);
    EXPECT_EQ(run("MEM2HEX m,0x809800,4"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    for (const char* name : {"d.txt", "ctx.sav", "m.hex"})
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(read_file(dir / "d.txt").size(), 128u + 4 * 10u);
}

TEST_F(FileCmd, MaxFileLengthGuardsTheImageWriters)
{
    EXPECT_EQ(run("MAXFLEN 100"), common::NO_ERR);
    EXPECT_EQ(run("MEM2HEX f,0x809800,101"), common::MAX_FLEN2);
    EXPECT_EQ(run("MEM2COFF g,0x809800,101"), common::MAX_FLEN2);
    EXPECT_EQ(run("MEM2HEX f,0x809800,100"), common::NO_ERR);
    EXPECT_EQ(run("MEM2COFF g,0x809800,100"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("f.hex"));
    EXPECT_TRUE(platform::dos_exists("g.out"));
    EXPECT_EQ(run("MAXFLEN 4096"), common::MAX_FLEN);
    EXPECT_EQ(Max_File_Len, 4096u);
    EXPECT_EQ(run("MEM2HEX f,0x809000,4096"), common::NO_ERR);
    // A negative value lifts every limit and is cautioned like a large one.
    EXPECT_EQ(run("MAXFLEN -1"), common::MAX_FLEN);
    EXPECT_EQ(Max_File_Len, 0xFFFFFFFFu);
    EXPECT_EQ(run("MAXFLEN 2048"), common::NO_ERR);
    EXPECT_EQ(run("MAXFLEN what"), common::EXPR_ERR);
    EXPECT_EQ(run("MEM2HEX f,nosuch,1"), common::EXPR_ERR);
}

TEST_F(FileCmd, LoadTakesTheLastFileButNeverTheKernel)
{
    // Right after the start-up the last file is the kernel's own list file.
    for (const char* line : {"LOAD", "LF", "SLOAD", "BLOAD", "FLF", "FILE2HEX", "KAV2COFF"})
        EXPECT_EQ(run(line), common::OPEN_ERR) << line;
    EXPECT_EQ(run("LOAD a b"), common::XTRA_ARG);
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("LOAD prog"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, common::PC_Appli);
    ASSERT_NE(common::DASM_file.find("PROG"), std::string::npos);
    EXPECT_EQ(run("LOAD"), common::NO_ERR);
    EXPECT_EQ(run("SLOAD"), common::NO_ERR);
}

TEST_F(FileCmd, LoadRefusesTheK52KernelByItsName)
{
    // As the start-up leaves them on a K52 board: its kernel's name and path.
    common::KernelName = "K52.KAV";
    common::set_DASM_file((dir / "K52.KAV").string());
    EXPECT_EQ(run("LOAD"), common::OPEN_ERR);
    EXPECT_EQ(run("FLF"), common::OPEN_ERR);
    EXPECT_EQ(run("EDIT"), common::OPEN_ERR);
    // The K51 kernel's name is a user's file on a K52.
    common::set_DASM_file("K5X.KAV");
    EXPECT_EQ(run("SLOAD"), common::NO_ERR);
}

TEST_F(FileCmd, FastLoadKeepsTheHexCacheUntilTheSourceIsNewer)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("FLF prog"), common::NO_ERR);
    const auto found = platform::dos_find("prog.hex");
    ASSERT_TRUE(found);
    const fs::path hex = *found;
    EXPECT_EQ(Dasm_Addr, common::PC_Appli);
    // Equal times keep the image.
    const auto kav_time = fs::last_write_time(dir / "prog.kav");
    fs::last_write_time(hex, kav_time);
    const std::string image = read_file(hex);
    ASSERT_EQ(run("FLF prog"), common::NO_ERR);
    EXPECT_TRUE(screen_shows("Using existing *.HEX cache file"));
    EXPECT_EQ(read_file(hex), image);
    // A source newer by less than a second is converted again.
    write_file(hex, "stale");
    fs::last_write_time(hex, kav_time);
    fs::last_write_time(dir / "prog.kav", kav_time + std::chrono::milliseconds(1));
    ASSERT_EQ(run("FLF prog"), common::NO_ERR);
    EXPECT_EQ(read_file(hex), image);
}

// A cache that does not read whole is no cache, however new: here one whose
// blocks end at a block of size 0 before the program's sections, as images
// of COFF files with an empty section were. It is made again from the list
// file, and every word of the program arrives.
TEST_F(FileCmd, FastLoadRebuildsACacheThatDoesNotReadWhole)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    const std::string good = read_file(fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav" / "PROG.HEX");
    std::string damaged = good;
    damaged.insert(damaged.find("0x00000001  Section Size"),
                   "0x00000000  Section Size\n0x00809b00  Start Address ''\n");
    write_file(dir / "prog.hex", damaged);
    fs::last_write_time(dir / "prog.hex", fs::last_write_time(dir / "prog.kav") + std::chrono::hours(1));
    poke(0x809900, {0x5555, 0x5555, 0x5555});
    poke(0x809A00, {0x5555, 0x5555, 0x5555, 0x5555});

    ASSERT_EQ(run("FLF prog"), common::NO_ERR);
    EXPECT_TRUE(screen_shows("Updating *.HEX file: PLEASE WAIT"));
    EXPECT_EQ(read_file(dir / "prog.hex"), good);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0x809802, 0x11111111}, {0x809900, 0x33333333}, {0x809901, 0xffffffff}, {0x809902, 0},
        {0x809910, 0x22222222}, {0x809A00, 0x0c800000}, {0x809A03, 0x06000000},
    };
    for (auto [address, word] : words)
        EXPECT_EQ(vboard::peek(*board, address), word) << std::hex << "at 0x" << address;
    EXPECT_EQ(common::PC_Appli, 0x809A00u);
}

TEST_F(FileCmd, FastLoadOfAHexImageAloneLoadsNoSymbols)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("LOAD prog"), common::NO_ERR);
    ASSERT_NE(common::symb_defined("start"), 0);
    copy_fixture("kav/PROG.HEX", "only.hex");
    ASSERT_EQ(run("FLF only"), common::NO_ERR);
    EXPECT_EQ(common::symb_defined("start"), 0); // the program's symbols went
    EXPECT_EQ(common::PC_Appli, 0x809A00u);
    EXPECT_EQ(Dasm_Addr, 0x809A00u);
    EXPECT_TRUE(fs::exists(dir / "only.hex"));
}

// A file that cannot be recorded is still loaded; why the record is missing
// is said once, in white on red until a key, and not at every load.
TEST_F(FileCmd, LoadThatCannotRecordItsFileSaysWhyOnce)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    fs::create_directory(dir / "DASMFILE.FIL");
    platform::headless_push_key(keyword::ESC);
    EXPECT_EQ(run("LOAD prog"), common::NO_ERR);
    EXPECT_TRUE(screen_shows("DASMFILE.FIL could not be written: Is a directory"));
    EXPECT_EQ(platform::bioskey(1), 0); // the key that closed it was read
    EXPECT_EQ(common::PC_Appli, 0x809A00u);
    EXPECT_NE(common::symb_defined("start"), 0);
    EXPECT_EQ(run("LOAD prog"), common::NO_ERR); // no key waits this time
    EXPECT_FALSE(screen_shows("DASMFILE.FIL could not be written"));
}

TEST_F(FileCmd, FastLoadWithNothingFoundSaysSoOnce)
{
    platform::headless_push_key(keyword::ESC);
    EXPECT_EQ(run("FLF missing"), common::NO_ERR); // no second message
    EXPECT_TRUE(screen_shows("KAV, COFF or HEX file not found"));
    EXPECT_EQ(platform::bioskey(1), 0); // the key that closed it was read
}

// A HEX name is looked up by its base name like any other: the image is
// rebuilt from a newer list or COFF file, and kept beside an older one.
TEST_F(FileCmd, FastLoadOfAHexNameFollowsItsSource)
{
    struct Case {
        const char* source;
        int image_age_seconds; // negative: the image is newer
        bool rebuilt;
    };
    const Case cases[] = {
        {"prog.kav", 5, true},
        {"prog.kav", 0, false},
        {"prog.out", 5, true},
        {"prog.out", -5, false},
    };
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("KAV2COFF prog.kav"), common::NO_ERR);
    ASSERT_TRUE(platform::dos_exists("prog.out"));
    const std::string kept = read_file(fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav" / "PROG.HEX");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.image_age_seconds));
        copy_fixture("kav/PROG.KAV", "prog.kav");
        if (std::strcmp(c.source, "prog.out") == 0)
            fs::remove(dir / "prog.kav");
        for (const char* old : {"prog.hex", "PROG.HEX"})
            fs::remove(dir / old);
        // A stale image is one the loader would refuse.
        write_file(dir / "PROG.HEX", c.rebuilt ? "stale" : kept);
        const fs::path source = platform::dos_find(c.source).value_or(c.source);
        fs::last_write_time(dir / "PROG.HEX", fs::last_write_time(source) - std::chrono::seconds(c.image_age_seconds));
        common::PC_Appli = 0;
        ASSERT_EQ(run("FLF PROG.HEX"), common::NO_ERR);
        EXPECT_EQ(common::PC_Appli, 0x809A00u);
        const auto image = platform::dos_find("PROG.HEX");
        ASSERT_TRUE(image);
        if (c.rebuilt)
            EXPECT_NE(read_file(*image), "stale");
        else
            EXPECT_EQ(read_file(*image), kept);
        EXPECT_EQ(common::symb_defined("start") != 0, std::strcmp(c.source, "prog.kav") == 0);
    }
}

// Beside two case twins of the image neither is the image of the name: a
// newer source is converted beside them, and that conversion is loaded.
// Neither twin is deleted, and a stale one is never taken for the cache.
TEST_F(FileCmd, FastLoadBesideTwoImageTwinsKeepsThemAndLoadsTheConversion)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    const auto kav_time = fs::last_write_time(dir / "prog.kav");
    for (const char* twin : {"prog.hex", "PROG.HEX"}) {
        write_file(dir / twin, std::string("stale ") + twin);
        fs::last_write_time(dir / twin, kav_time - std::chrono::seconds(5));
    }
    common::PC_Appli = 0;
    ASSERT_EQ(run("FLF prog"), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, 0x809A00u);
    EXPECT_NE(common::symb_defined("start"), 0);
    for (const char* twin : {"prog.hex", "PROG.HEX"})
        EXPECT_EQ(read_file(dir / twin), std::string("stale ") + twin);
}

TEST_F(FileCmd, DottedFoldersKeepTheirDots)
{
    fs::create_directories(dir / "v1.2");
    copy_fixture("kav/PROG.KAV", "v1.2/prog.kav");
    ASSERT_EQ(run("FLF v1.2/prog"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("v1.2/prog.hex"));
    EXPECT_EQ(run("LOAD ../" + dir.filename().string() + "/v1.2/prog"), common::NO_ERR);
}

// The folder and file typed, not their case twins: "sub" beside an empty
// "SUB" (where a load of "SUB/PROG.KAV" could not open the file), and
// "prog.kav" beside "PROG.KAV", which is no program.
TEST_F(FileCmd, LoadsAndOutputsTakeTheFolderAndFileTyped)
{
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "SUB");
    fs::create_directories(dir / "pair");
    copy_fixture("kav/PROG.KAV", "sub/prog.kav");
    copy_fixture("kav/PROG.KAV", "pair/prog.kav");
    write_file(dir / "pair" / "PROG.KAV", "not a program\n");
    const struct {
        const char* line;
        const char* loaded;
    } loads[] = {
        {"LOAD sub/prog", "sub/PROG.KAV"},
        {"LOAD", "sub/PROG.KAV"}, // the file loaded last
        {"LOAD pair/prog.kav", "PAIR/prog.kav"},
        {"SLOAD pair/prog.kav", "PAIR/prog.kav"},
    };
    for (const auto& c : loads) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), common::NO_ERR);
        EXPECT_EQ(read_file(dir / "DASMFILE.FIL"),
                  std::string(c.loaded) + "   Last KAV file loaded into KAV5D\n");
    }
    EXPECT_EQ(common::PC_Appli, 0x809A00u);
    EXPECT_EQ(run("FILE2HEX sub/prog"), common::NO_ERR);
    EXPECT_EQ(run("KAV2COFF pair/prog.kav"), common::NO_ERR);
    EXPECT_EQ(run("MEM2HEX sub/out,0x809800,16"), common::NO_ERR);
    EXPECT_EQ(run("MEM2COFF sub/out,0x809800,16"), common::NO_ERR);
    EXPECT_TRUE(fs::exists(dir / "sub" / "PROG.hex"));
    EXPECT_TRUE(fs::exists(dir / "pair" / "prog.out"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "OUT.hex"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "OUT.out"));
    EXPECT_TRUE(fs::is_empty(dir / "SUB"));
}

TEST_F(FileCmd, ConversionsRefuseTheirOwnKindAndRestoreTheSymbols)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    EXPECT_EQ(run("FILE2HEX prog.hex"), common::OPEN_ERR);
    EXPECT_EQ(run("KAV2COFF prog.out"), common::OPEN_ERR);
    EXPECT_EQ(run("FILE2HEX prog"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("prog.hex"));
    EXPECT_EQ(run("KAV2COFF prog"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("prog.out"));
    platform::headless_push_key(keyword::ESC);
    EXPECT_EQ(run("HEX2COFF prog"), common::NO_ERR);
}

// The context lines CSAVE writes for the state the tests set.
std::string slot_lines()
{
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "CMD%02d ", i);
        text += word + std::string(Cmd_Buffer[i]) + "\n";
    }
    return text;
}

TEST_F(FileCmd, ContextSaveWritesTwentyLinesOrNineteenInQFormat)
{
    copy_text(Cmd_Buffer[0], "MEM 0x809800");
    copy_text(Cmd_Buffer[3], std::string(72, 'x').c_str());
    Dasm_Addr = 0x809900;
    Mem_Addr = 0x809A00;
    Mem_Type = MemType::signed_int;
    common::CTXT[common::CTXT_SP] = 0x809F00;
    common::CTXT[common::CTXT_PC] = 0x809812;
    ASSERT_EQ(run("CSAVE"), common::NO_ERR);
    const std::string tail = "DASM 0x00809900\nMEML  0x00809a00\nSP = 0x00809f00\nPC = 0x00809812\n";
    EXPECT_EQ(read_file(dir / "CMDFILE.SAV"), slot_lines() + tail);
    Mem_Type = MemType::q_format;
    ASSERT_EQ(run("CSAVE q.sav"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "q.sav"), slot_lines() + "DASM 0x00809900\nSP = 0x00809f00\nPC = 0x00809812\n");
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("LOAD prog"), common::NO_ERR);
    ASSERT_EQ(run("CSAVE p.sav"), common::NO_ERR);
    EXPECT_NE(read_file(dir / "p.sav").find("\nSLOAD " + common::DASM_file + "\nDASM "), std::string::npos);
}

TEST_F(FileCmd, FullSaveWritesTheImageOrKeepsTheOldCommandFile)
{
    ASSERT_EQ(run("CSAVEALL full.sav"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("FULLSAVE.HEX"));
    std::string text = read_file(dir / "full.sav");
    EXPECT_NE(text.find("\nFLF FULLSAVE.HEX\nSLOAD \nDASM "), std::string::npos);
    ASSERT_EQ(run("CSAVEALLCOFF coff.sav"), common::NO_ERR);
    EXPECT_TRUE(platform::dos_exists("FULLSAVE.OUT"));
    EXPECT_NE(read_file(dir / "coff.sav").find("\nLOAD FULLSAVE.OUT\nDASM "), std::string::npos);
    // A command file at its own image's name, in any letter case, would
    // replace that image or stand beside it as the file its load line
    // finds: refused, both images left as they were.
    const auto images = [&] {
        return read_file(*platform::dos_find("FULLSAVE.HEX")) + read_file(*platform::dos_find("FULLSAVE.OUT"));
    };
    const std::string saved_images = images();
    const auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    const auto files_before = files();
    for (const char* line : {"CSAVEALL FULLSAVE.HEX", "CSAVEALL ./fullsave.hex", "CSAVEALLCOFF FULLSAVE.OUT",
                             "CSAVEALLCOFF fullsave.out"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), common::EXT_MSG_ERR);
        EXPECT_STREQ(common::EXTMSG, "Can not open file: the name of its own image");
        EXPECT_EQ(images(), saved_images);
        EXPECT_EQ(files(), files_before) << "no file more";
    }
    // An image refused leaves no command file without it, and an old one
    // as it was.
    ASSERT_EQ(run("MAXFLEN 100"), common::NO_ERR);
    EXPECT_EQ(run("CSAVEALL cut.sav"), common::MAX_FLEN2);
    EXPECT_FALSE(fs::exists(dir / "cut.sav"));
    EXPECT_EQ(run("CSAVEALL full.sav"), common::MAX_FLEN2);
    EXPECT_EQ(read_file(dir / "full.sav"), text);
}

TEST_F(FileCmd, TakeReplaysTheLinesItWrote)
{
    copy_text(Cmd_Buffer[2], "DASM 0x809800");
    ASSERT_EQ(run("CSAVE"), common::NO_ERR);
    handed.clear();
    ASSERT_EQ(run("TAKE"), common::NO_ERR);
    const std::string saved = read_file(dir / "CMDFILE.SAV");
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = saved.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(saved.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 20u);
    ASSERT_EQ(handed.size(), 21u); // the TAKE line, then every line of the file
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(handed[i + 1], lines[i]);
}

TEST_F(FileCmd, TakeCutsCommentsReadsCrLfAndStopsAtEnd)
{
    write_file(dir / "c.sav", "DASM 1 ; a comment\r\n"
                              "   \r\n"
                              "// a comment\r\n"
                              "DASM 2 /* also */\r\n"
                              "END\r\n"
                              "DASM 3\r\n");
    ASSERT_EQ(run("TAKE c.sav"), common::NO_ERR);
    const std::vector<std::string> want = {"TAKE c.sav", "DASM 1 ", "DASM 2 ", "END"};
    EXPECT_EQ(handed, want);
}

TEST_F(FileCmd, TakeInAFileReplaysTheOtherThenGoesOn)
{
    // END ends only the file that holds it.
    write_file(dir / "outer.sav", "TAKE inner.sav\nDASM 9\n");
    write_file(dir / "inner.sav", "DASM 1\nEND\nDASM 2\n");
    ASSERT_EQ(run("TAKE outer.sav"), common::NO_ERR);
    const std::vector<std::string> want = {"TAKE outer.sav", "TAKE inner.sav", "DASM 1", "END", "DASM 9"};
    EXPECT_EQ(handed, want);
}

TEST_F(FileCmd, TakeShowsAFailingLineAndGoesOn)
{
    // A line one character longer than the interpreter takes, then the
    // longest it takes, with a comment that begins right after the limit.
    const std::string longest = "CMD01 " + std::string(DO_LINE_MAX - 6, 'z');
    write_file(dir / "f.sav", "NOSUCH word\nCMD01 " + std::string(DO_LINE_MAX - 10, 'y') + " HELP\n" + longest +
                                  "// a comment\nDASM 1\n");
    std::vector<std::string> shown;
    platform::headless_on_key_wait([&] {
        for (const std::string& row : platform::headless_lines())
            if (row.find("Line ") != std::string::npos)
                shown.push_back(row);
    });
    platform::headless_push_key(keyword::ESC);
    platform::headless_push_key(keyword::ESC);
    ASSERT_EQ(run("TAKE f.sav"), common::NO_ERR);
    platform::headless_on_key_wait(nullptr);
    // The overlong line is refused with its number; no part of it runs.
    const std::vector<std::string> want = {"TAKE f.sav", longest, "DASM 1"};
    EXPECT_EQ(handed, want);
    EXPECT_EQ(platform::headless_keys_queued(), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("Line 1:\"NOSUCH"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("Line 2:\"CMD01 yyyy"), std::string::npos) << shown[1];
}

TEST_F(FileCmd, TakeOfItselfEndsAtTheDepthLimit)
{
    write_file(dir / "self.sav", "TAKE self.sav\nHELP\n");
    EXPECT_EQ(run("TAKE self.sav"), common::d_if_lvl);
    // The keyboard line and eight files' first lines; no HELP ran and no
    // failing line waited for a key.
    EXPECT_EQ(handed.size(), 1u + TAKE_DEPTH_MAX);
    for (const std::string& line : handed)
        EXPECT_EQ(line, "TAKE self.sav");
    EXPECT_EQ(run("TAKE nosuch.sav"), common::OPEN_ERR);
}

// ---- Command files replayed through the real interpreter ------------------------

struct Replay : FileCmd {
    void SetUp() override
    {
        FileCmd::SetUp();
        reset_command(); // every line reaches Exec_Command
    }

    // The context as the kernel keeps it: every redraw reads it back.
    static void store_context()
    {
        ASSERT_EQ(common::putmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data()), common::NO_ERR);
    }

    std::uint32_t ctx_word(std::uint32_t index) const { return vboard::peek(*board, common::DEBUG_CTXT + index); }

    static std::vector<std::string> slots()
    {
        return std::vector<std::string>(std::begin(Cmd_Buffer), std::end(Cmd_Buffer));
    }

    static std::size_t line_count(const fs::path& file)
    {
        const std::string text = read_file(file);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(Replay, CsaveThenTakeRestoresSlotsWindowsSpAndPc)
{
    // Empty slots, a 76-character one (the editor's longest line, an
    // 82-character slot line), a slot holding a command file's own words.
    copy_text(Cmd_Buffer[1], ("SB 0x809900 " + std::string(64, '7')).c_str());
    copy_text(Cmd_Buffer[2], "MEM 0x809800 + 4");
    copy_text(Cmd_Buffer[7], "TAKE other.sav");
    copy_text(Cmd_Buffer[15], "CMD03 R0=5");
    ASSERT_EQ(std::strlen(Cmd_Buffer[1]), CMD_LINE_MAX);
    const std::vector<std::string> saved = slots();
    // Memory type 4 writes its window line, Q format none.
    for (const auto& [type, lines] : {std::pair{MemType::unsigned_int, 20u}, std::pair{MemType::q_format, 19u}}) {
        SCOPED_TRACE(static_cast<int>(type));
        Dasm_Addr = 0x809900;
        Mem_Addr = 0x809A00;
        Mem_Type = type;
        common::CTXT[common::CTXT_SP] = 0x809E80;
        common::CTXT[common::CTXT_PC] = 0x809904; // inside the window: it stays
        store_context();
        ASSERT_EQ(run("CSAVE ctx.sav"), common::NO_ERR);
        EXPECT_EQ(line_count(dir / "ctx.sav"), lines);

        for (auto& slot : Cmd_Buffer)
            slot[0] = '\0';
        Dasm_Addr = Mem_Addr = common::DASMBGN;
        Mem_Type = MemType::hex;
        common::CTXT[common::CTXT_SP] = 0x809D00;
        common::CTXT[common::CTXT_PC] = 0x809800;
        store_context();

        // No line fails: a failing one would wait for a key none gives.
        ASSERT_EQ(run("TAKE ctx.sav"), common::NO_ERR);
        EXPECT_EQ(slots(), saved);
        EXPECT_EQ(Dasm_Addr, 0x809900u);
        EXPECT_EQ(Mem_Addr, type == MemType::q_format ? common::DASMBGN : 0x809A00u);
        EXPECT_EQ(Mem_Type, type == MemType::q_format ? MemType::hex : type);
        EXPECT_EQ(ctx_word(common::CTXT_SP), 0x809E80u);
        EXPECT_EQ(ctx_word(common::CTXT_PC), 0x809904u);
        EXPECT_EQ(common::PC_Appli, 0x809904u);
    }
}

TEST_F(Replay, TheLongestProgramNameReplays)
{
    // The longest name the loader takes, completed with ".KAV": DASM_file
    // then holds 119 characters, more than the loader takes back.
    const std::string folder(common::FILE_NAME_MAX - std::strlen("/prog"), 'f');
    fs::create_directory(dir / folder);
    copy_fixture("kav/PROG.KAV", (folder + "/prog.kav").c_str());
    ASSERT_EQ(run("LOAD " + folder + "/prog"), common::NO_ERR);
    ASSERT_EQ(common::DASM_file.size(), common::DASM_FILE_MAX);
    ASSERT_EQ(run("CSAVE"), common::NO_ERR);
    const std::string bare = common::DASM_file.substr(0, common::FILE_NAME_MAX);
    EXPECT_NE(read_file(dir / "CMDFILE.SAV").find("\nSLOAD " + bare + "\nDASM "), std::string::npos);

    ASSERT_EQ(run("SC"), common::NO_ERR);
    ASSERT_EQ(common::symb_defined("start"), 0);
    ASSERT_EQ(run("TAKE"), common::NO_ERR);
    EXPECT_NE(common::symb_defined("start"), 0);
    EXPECT_EQ(common::DASM_file.size(), common::DASM_FILE_MAX);
}

TEST_F(Replay, CsaveAllRestoresOnChipMemoryOnAFreshBoard)
{
    copy_fixture("kav/PROG.KAV", "prog.kav");
    ASSERT_EQ(run("LOAD prog"), common::NO_ERR);
    // Every word below the kernel (which the image also holds) set apart.
    const std::uint32_t user_words = 0x809F00 - common::DASMBGN;
    std::vector<std::uint32_t> memory(user_words);
    for (std::uint32_t i = 0; i < user_words; ++i)
        memory[i] = 0x5A000000u ^ (i * 0x01010101u);
    poke(common::DASMBGN, memory);
    copy_text(Cmd_Buffer[4], "DASM 0x809A00");
    Dasm_Addr = 0x809A00;
    common::CTXT[common::CTXT_PC] = 0x809A01;
    store_context();
    ASSERT_EQ(run("CSAVEALL"), common::NO_ERR);

    // A fresh debugger on a fresh board replays it.
    board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    start(25);
    reset_filecmd();
    ASSERT_NE(vboard::peek(*board, common::DASMBGN), memory[0]);
    ASSERT_EQ(run("TAKE"), common::NO_ERR);
    std::vector<std::uint32_t> now(user_words);
    ASSERT_EQ(common::getmem(common::DASMBGN, user_words, now.data()), common::NO_ERR);
    EXPECT_EQ(now, memory);
    EXPECT_STREQ(Cmd_Buffer[4], "DASM 0x809A00");
    EXPECT_NE(common::symb_defined("start"), 0);
    EXPECT_EQ(Dasm_Addr, 0x809A00u);
    EXPECT_EQ(ctx_word(common::CTXT_PC), 0x809A01u);
}

TEST_F(Replay, ASelfTakeTypedEndsAndShowsItsErrorOnce)
{
    start_and_wait(25);
    write_file(dir / "self.sav", "TAKE self.sav\nHELP\n");
    platform::headless_push_text("TAKE self.sav");
    platform::headless_push_key(keyword::ENTER);
    // Every key wait after the line was typed (the last key, a, is still
    // queued) is seen: a failing line of a replay would wait too, and HELP
    // would open its box and wait.
    std::vector<std::string> waits;
    platform::headless_on_key_wait([&] {
        if (platform::headless_keys_queued() <= 1)
            waits.push_back(platform::headless_line(22));
    });
    platform::headless_push_key_after(5, KEY_A);
    Main_Loop_Pass();
    platform::headless_on_key_wait(nullptr);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].substr(1, 41), "Nesting too deep, invalid or has no match");
    EXPECT_EQ(platform::bioskey(1), KEY_A); // left for the editor
}

common::MSGS nesting_fault_from_asm(int code, int redraw)
{
    return code == C_ASM ? common::d_if_lvl : record_or_run(code, redraw);
}

TEST_F(FileCmd, TheSameCodeFromAnotherCommandIsAFailingLine)
{
    // Only a TAKE too deep ends the replay; the line assembler's nesting
    // fault is shown and the file goes on.
    Do_Command_exec = nesting_fault_from_asm;
    write_file(dir / "asm.sav", "ASM .endif\nDASM 1\n");
    platform::headless_push_key(keyword::ESC);
    ASSERT_EQ(run("TAKE asm.sav"), common::NO_ERR);
    const std::vector<std::string> want = {"TAKE asm.sav", "DASM 1"};
    EXPECT_EQ(handed, want);
    EXPECT_EQ(platform::headless_keys_queued(), 0);
}

// A stub program in the test's folder that writes its arguments, one a line.
void write_stub(const fs::path& path, const std::string& out)
{
    write_file(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
    fs::permissions(path, fs::perms::owner_all);
}

struct EnvVar {
    std::string name;
    std::string old;
    bool had;
    EnvVar(const char* n, const std::string& value) : name(n)
    {
        const char* v = std::getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        setenv(n, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST_F(FileCmd, EditGivesEveryWordToTheEditorLiterally)
{
    write_stub(dir / "ed.sh", (dir / "args.txt").string());
    EnvVar visual("VISUAL", (dir / "ed.sh").string() + " -x");
    ASSERT_EQ(run_and_return("EDIT a;b.asm $(touch pwned).asm *.asm"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "args.txt"), "-x\na;b.asm\n$(touch\npwned).asm\n*.asm\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // No argument: the loaded program's source, found case-blind.
    EXPECT_EQ(run("EDIT"), common::OPEN_ERR); // the kernel is no program
    copy_fixture("kav/PROG.KAV", "prog.kav");
    write_file(dir / "prog.asm", "");
    ASSERT_EQ(run("LOAD prog"), common::NO_ERR);
    ASSERT_EQ(run_and_return("EDIT"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "args.txt"), "-x\nprog.asm\n");
}

TEST_F(FileCmd, EditAndKav5aTakeTheExtensionOfTheLastPathPart)
{
    EnvVar path("PATH", (fs::path(KAV_BINARY_DIR) / "assembler").string() + ":/usr/bin:/bin");
    write_stub(dir / "ed.sh", (dir / "args.txt").string());
    EnvVar visual("VISUAL", (dir / "ed.sh").string());
    fs::create_directories(dir / "v1.2");
    write_file(dir / "v1.2/prog.asm", "        .start  \"code\",0x809a00\n"
                                      "        .sect   \"code\"\n"
                                      "start   LDI     3,R0\n");
    ASSERT_EQ(run_and_return("KAV5A v1.2/prog.asm"), common::NO_ERR);
    EXPECT_STREQ(Status_Text, "v1.2/prog");
    uint32_t word = 0;
    ASSERT_EQ(common::getmem(0x809A00, 1, &word), common::NO_ERR);
    EXPECT_EQ(word, 0x08600003u); // LDI 3,R0
    // EDIT alone opens the loaded program's source in its dotted folder.
    ASSERT_EQ(run_and_return("EDIT"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "args.txt"), "v1.2/prog.asm\n");
}

// A program that cannot be started is named with the system's reason; the
// system error "out of memory" stays for a start that memory was short for.
TEST_F(FileCmd, ProgramThatCannotStartIsNamedWithTheReason)
{
    write_file(dir / "not-executable", "#!/bin/sh\n");
    const std::string missing = (dir / "no-such-program").string();
    const std::string refused = (dir / "not-executable").string();
    const struct {
        const char* variable;
        std::string program;
        const char* line;
        std::string text;
    } cases[] = {
        {"VISUAL", missing + " -x", "EDIT a.asm", "Can not start " + missing + ": No such file or directory"},
        {"VISUAL", refused, "EDIT a.asm", "Can not start " + refused + ": Permission denied"},
        {"COMSPEC", missing, "DOS", "Can not start " + missing + ": No such file or directory"},
        {"COMSPEC", missing, "DOS echo hi", "Can not start " + missing + ": No such file or directory"},
        {"PATH", (dir / "empty").string(), "KAV5A a.asm", "Can not start kav5a: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EnvVar program(c.variable, c.program);
        EXPECT_EQ(run(c.line), common::EXT_MSG_ERR);
        EXPECT_EQ(common::Error_Strg(common::EXT_MSG_ERR), c.text);
    }
    EXPECT_EQ(filecmd::not_started(ENOMEM, "vi"), common::SYS_ERR);
    EXPECT_STREQ(common::Error_Strg(common::SYS_ERR), "System Error (out of memory)");
}

TEST_F(FileCmd, Kav5aAssemblesAndLoads)
{
    EnvVar path("PATH", (fs::path(KAV_BINARY_DIR) / "assembler").string() + ":/usr/bin:/bin");
    write_file(dir / "prog.asm", "        .start  \"code\",0x809900\n"
                                 "        .sect   \"code\"\n"
                                 "start   LDI     5,R0\n"
                                 "        LDI     7,R1\n");
    ASSERT_EQ(run_and_return("KAV5A prog.asm"), common::NO_ERR);
    ASSERT_TRUE(platform::dos_exists("prog.kav"));
    EXPECT_STREQ(Status_Text, "prog");
    // Every word line of the list file ("0xADDRESS 0xWORD") is in memory.
    std::istringstream list(read_file(*platform::dos_find("prog.kav")));
    int words = 0;
    for (std::string line; std::getline(list, line);) {
        unsigned address = 0, word = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "0x%8x 0x%8x%c", &address, &word, &tail) != 3 || tail != ' ')
            continue;
        uint32_t got = 0;
        ASSERT_EQ(common::getmem(address, 1, &got), common::NO_ERR);
        EXPECT_EQ(got, word) << line;
        ++words;
    }
    EXPECT_EQ(words, 2);
}

TEST_F(FileCmd, Kav5aFailureLoadsNothing)
{
    EnvVar path("PATH", (fs::path(KAV_BINARY_DIR) / "assembler").string() + ":/usr/bin:/bin");
    copy_fixture("kav5a/ERRS.ASM", "errs.asm");
    write_file(dir / "errs.kav", "stale");
    EXPECT_EQ(run("KAV5A"), common::OPEN_ERR); // nothing of the user's loaded
    uint32_t before = 0;
    ASSERT_EQ(common::getmem(0x809800, 1, &before), common::NO_ERR);
    EXPECT_EQ(run_and_return("KAV5A errs.asm"), common::ABORT);
    uint32_t after = 0;
    ASSERT_EQ(common::getmem(0x809800, 1, &after), common::NO_ERR);
    EXPECT_EQ(after, before);
}

TEST_F(FileCmd, DosRunsItsCommandThroughTheShell)
{
    EnvVar shell("COMSPEC", "/bin/sh");
    ASSERT_EQ(run("DOS echo hi >out.txt"), common::NO_ERR);
    EXPECT_EQ(read_file(dir / "out.txt"), "hi\n");
    EXPECT_EQ(run("DOS"), common::NO_ERR);
}

TEST(DosRun, GivesTheExitStatusOrAStartFailure)
{
    // The child's end is also seen by the reaping of adopted orphans, which
    // must leave the child to dos_run: the two meet at each end, so the
    // status is looked at over many runs.
    platform::RunResult r;
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        r = platform::dos_run({"/bin/sh", "-c", "exit 3"}, true);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.status, 3) << "run " << i + 1;
    }
    r = platform::dos_run({"/no/such/program"}, true);
    EXPECT_FALSE(r.started);
    r = platform::dos_run({"sh", "-c", "read x; exit $?"}, true); // /dev/null input: read fails
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 1);
}

TEST(DosRun, TheChildHasNoneOfTheScriptedConsole)
{
    // A child that saw them would replay the keys and write the screen file.
    std::vector<std::unique_ptr<EnvVar>> vars;
    for (const char* name : {"KAV5_CONSOLE", "KAV5_KEYS", "KAV5_SCREEN", "KAV5_ROWS", "KAV5_FRAMES"})
        vars.push_back(std::make_unique<EnvVar>(name, "x"));
    EnvVar kept("KAV5_LINK", "vboard");
    const char* check = "test -z \"$KAV5_CONSOLE$KAV5_KEYS$KAV5_SCREEN$KAV5_ROWS$KAV5_FRAMES\" && "
                        "test \"$KAV5_LINK\" = vboard";
    const platform::RunResult r = platform::dos_run({"sh", "-c", check}, true);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 0);
    EXPECT_STREQ(std::getenv("KAV5_KEYS"), "x"); // the caller's own stay
}

} // namespace
