// The loader's dispatch against the real readers and a private virtual
// board: name completion, the length limit, case and directories, the
// "DASMFILE.FIL" record byte for byte, the symbol-table trim by task, which
// words reach the board and which files appear, and no half-written file
// after a failure.
#include "COMMON/loadfile.h"

#include "COMMON/coff.h"
#include "COMMON/hexfile.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"
#include "file_text.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace common;
namespace fs = std::filesystem;

namespace {

// Fixture programs are read from the source tree and copied into the temporary folder before each
// load. The loader's record and its derived outputs therefore land in that folder, never beside
// the fixtures.
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav";

using test_files::read_file;
using test_files::write_file;

// The character is cast to unsigned char before std::toupper, because a negative char value is
// undefined behaviour there. Expected names are built with this wherever the loader records the
// typed name in upper case, such as an absolute folder path.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The record of a file, as the loader writes it.
std::string record_of(const std::string& name)
{
    // The match is case-sensitive and looks anywhere in the name. So "PROG.OUT" gets the COFF
    // wording, while "PROG.HEX" gets the KAV wording, as the boot test expects of a HEX image.
    if (name.find(".OUT") != std::string::npos)
        return name + "   Last COFF file loaded into KAV5D\n";
    return name + "   Last KAV file loaded into KAV5D\n";
}

// A fresh loader, symbol table and board; the test runs in a folder of its
// own, where "DASMFILE.FIL" is written.
struct LoadFile : ::testing::Test {
    // The board is replaced on each use_board call, and the virtual port is pointed at the new
    // one.
    std::unique_ptr<vboard::Board> board;
    fs::path dir;
    test_files::TempFolder folder;

    // Common, multiplex and port-I/O state are reset before the folder and board exist, so nothing
    // from an earlier test reaches this one. The symbol marks are set last, after the link has
    // been sized.
    void SetUp() override
    {
        reset_common();
        platform::reset_multiplex();
        platform::reset_portio();
        ASSERT_TRUE(folder.make("loadfile_test_", true));
        dir = folder.path;
        use_board(true);
        kernel_symbols();
    }

    // The port state is reset again so that a later test starts from no port activity.
    void TearDown() override
    {
        platform::reset_portio();
        folder.remove();
    }

    // Pass false for a board with no kernel running, as the BOOT tasks need. With a kernel,
    // get_buswidth sizes the link first, so later transfers use the kernel's width. An ASSERT here
    // ends only this helper, not the calling test, though the failure is still recorded.
    void use_board(bool kernel)
    {
        board = vboard::make_board(vboard::BoardKind::K51);
        if (kernel)
            vboard::start_kernel(*board);
        vboard::use_board(*board);
        // The load writes the entry point into this context, which is why tests read
        // kContextAddress + kCtxPC back as the program counter.
        DEBUG_CTXT = vboard::kContextAddress;
        if (kernel) {
            ASSERT_EQ(get_buswidth(), NO_ERR);
        }
    }

    // The table as a link start-up leaves it: one kernel symbol below the
    // post-boot marks, one symbol of an earlier load above them.
    void kernel_symbols()
    {
        // Marks are taken right after KERNSYM, so KERNSYM lies below them and OLDLOAD above. LOAD
        // and SLOAD are expected to drop OLDLOAD and keep KERNSYM, conversions keep both, and BOOT
        // leaves last_ref at 0.
        ASSERT_EQ(xref_add("KERNSYM", 1, 1, 2), NO_ERR);
        post_boot_sym = last_ref;
        post_boot_symbols = symbol_ptr;
        ASSERT_EQ(xref_add("OLDLOAD", 2, 1, 2), NO_ERR);
    }

    bool has(const char* symbol) { return symb_defined(symbol) != 0; }

    // write_file is called with no folder created first, so callers that pass a path with folders
    // create its parent first, as the case-twin test does. The name is returned so it can be
    // handed straight to Load_File.
    std::string prog(const std::string& name = "PROG.KAV")
    {
        write_file(dir / name, read_file(kFixtures / "PROG.KAV"));
        return name;
    }

    std::string record() { return read_file(dir / DASM_RECORD); }
    uint32_t peek(uint32_t address) { return vboard::peek(*board, address); }
};

// ---- Names -----------------------------------------------------------------------------

TEST_F(LoadFile, NameRules)
{
    // The limit holds at 115 characters, and 116 gives FILE_LEN. The "115 completed" case types
    // long_base plus "nnnn", which is 115 characters. Completion makes the name 119 characters,
    // yet it still loads, so the limit applies to the name as typed.
    const std::string long_base(111, 'n'); // 111 + ".kav" = 115 characters
    const struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string name;
        MSGS rc;
        std::string recorded; // empty: the record stays as it was
    } cases[] = {
        {"list file first", {"prog.kav", "prog.out", "prog.hex"}, "prog", NO_ERR, "PROG.KAV"},
        {"then COFF", {"prog.out", "prog.hex"}, "prog", NO_ERR, "PROG.OUT"},
        {"then HEX", {"prog.hex"}, "prog", NO_ERR, "PROG.HEX"},
        {"none of the three", {"prog"}, "prog", ACCESS_ERR, ""},
        {"extension kept", {"prog.kav", "prog.x.kav"}, "prog.x.kav", NO_ERR, "PROG.X.KAV"},
        {"extension missing", {"prog.out"}, "prog.kav", ACCESS_ERR, ""},
        {"case ignored", {"Prog.Kav"}, "PROG", NO_ERR, "PROG.KAV"},
        {"leading blanks", {"prog.kav"}, "  \tprog.kav", NO_ERR, "PROG.KAV"},
        {"directory", {"sub/prog.kav"}, "sub/prog", NO_ERR, "SUB/PROG.KAV"},
        {"backslash", {"sub/prog.kav"}, "sub\\prog", NO_ERR, "SUB\\PROG.KAV"},
        {"dot in a directory", {"v1.2/prog.kav"}, "v1.2/prog", NO_ERR, "V1.2/PROG.KAV"},
        {"dot in a parent", {"v1.2/prog.out"}, "../" + dir.filename().string() + "/v1.2/prog", NO_ERR,
         upper("../" + dir.filename().string() + "/v1.2/prog.out")},
        {"absolute path", {"sub/prog.kav"}, (dir / "sub" / "prog").string(), NO_ERR,
         upper((dir / "sub" / "prog.kav").string())},
        {"115 characters", {long_base + ".kav"}, long_base + ".kav", NO_ERR, upper(long_base) + ".KAV"},
        {"115 completed", {long_base + "nnnn.kav"}, long_base + "nnnn", NO_ERR, upper(long_base) + "NNNN.KAV"},
        {"116 characters", {long_base + "n.kav"}, long_base + "n.kav", FILE_LEN, ""},
    };
    // Each case creates its files and removes them at the end, so a later case never completes a
    // name to a file left by an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : c.files) {
            // For a bare file name the parent is the folder itself; create_directories then finds
            // it already there and does nothing.
            fs::create_directories((dir / f).parent_path());
            // The content is no program, so the reader refuses it. That is why success cases check
            // only that the name was found.
            write_file(dir / f, "not a program\n");
        }
        // The record is reset to a known text, so a case that must not write the record can show
        // that it did not.
        write_file(dir / DASM_RECORD, "before\n");
        const MSGS rc = Load_File(c.name.c_str(), FILE2HEX);
        if (c.rc != NO_ERR)
            EXPECT_EQ(rc, c.rc);
        else
            EXPECT_NE(rc, ACCESS_ERR); // the reader refuses the content, the name was found
        EXPECT_EQ(record(), c.recorded.empty() ? "before\n" : record_of(c.recorded));
        for (const std::string& f : c.files)
            fs::remove(dir / f);
    }
}

// Case twins: the file typed is loaded, never a twin whose name differs in
// case, and the record names the file loaded. Each twin here is no program,
// so a load that took it fails.
TEST_F(LoadFile, TheFileTypedWinsOverItsCaseTwins)
{
    const std::string absolute = (dir / "sub" / "prog.kav").string();
    const struct Case {
        const char* what;
        std::string file; // the program
        std::vector<std::string> twins;
        std::string name;
        std::string recorded;
    } cases[] = {
        {"folder twins", "sub/prog.kav", {"SUB/PROG.KAV"}, "sub/prog.kav", "sub/PROG.KAV"},
        {"folder twins, upper case typed", "SUB/PROG.KAV", {"sub/prog.kav"}, "SUB/PROG.KAV", "SUB/PROG.KAV"},
        {"file twins", "prog.kav", {"PROG.KAV"}, "prog.kav", "prog.kav"},
        {"file twins, upper case typed", "PROG.KAV", {"prog.kav"}, "PROG.KAV", "PROG.KAV"},
        {"an empty twin folder", "sub/prog.kav", {"SUB/"}, "sub/prog", "sub/PROG.KAV"},
        {"the stem typed, the extension added", "prog.kav", {"PROG.KAV"}, "prog", "prog.KAV"},
        {"the stem typed in upper case", "PROG.KAV", {"prog.kav"}, "PROG", "PROG.KAV"},
        {"a folder twin of the file", "v/prog.kav", {"v/PROG.KAV/"}, "v/Prog.kav", "V/PROG.KAV"},
        {"a folder twin of the file, its name typed", "v/prog.kav", {"v/PROG.KAV/"}, "v/PROG.KAV", "V/PROG.KAV"},
        {"a folder twin of the file, the stem typed", "v/prog.kav", {"v/PROG.KAV/"}, "v/prog", "V/PROG.KAV"},
        {"a file twin of the folder", "u/SUB/prog.kav", {"u/sub"}, "u/sub/prog.kav", "U/SUB/PROG.KAV"},
        {"absolute", "sub/prog.kav", {"SUB/PROG.KAV"}, absolute, upper(dir.string()) + "/sub/PROG.KAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A twin ending in '/' becomes an empty folder, because its parent_path is the folder
        // itself. For example, "v/PROG.KAV/" makes a folder named like the program file.
        for (const std::string& twin : c.twins) {
            fs::create_directories((dir / twin).parent_path());
            if (twin.back() != '/')
                write_file(dir / twin, "not a program\n");
        }
        fs::create_directories((dir / c.file).parent_path());
        prog(c.file);
        // The word is cleared first, so finding 0x44444444 afterwards proves this case's load
        // wrote it and an earlier case did not.
        vboard::poke(*board, 0x809A02, 0);
        EXPECT_EQ(Load_File(c.name.c_str(), LOAD), NO_ERR);
        EXPECT_EQ(peek(0x809A02), 0x44444444u);
        EXPECT_EQ(record(), record_of(c.recorded));
        EXPECT_EQ(DASM_file, c.recorded);
        // What was recorded loads the same file again.
        EXPECT_EQ(Load_File(c.recorded.c_str(), SLOAD), NO_ERR);
        // Every name any case creates is removed; remove_all on a path that is absent removes
        // nothing and raises no error.
        for (const char* made : {"sub", "SUB", "prog.kav", "PROG.KAV", "v", "u"})
            fs::remove_all(dir / made);
    }
}

// The image of a list file is the one beside it by the typed stem; images
// and memory blocks are written into the folder typed, not into its twin.
TEST_F(LoadFile, ImagesAndOutputsFollowTheFolderTyped)
{
    // Both "sub" and "SUB" exist so the test can show which one the loader uses. The real image
    // sits under the lower-case stem, and the upper-case one holds text that is no image. LOADHEX
    // reaching 0x44444444 therefore shows that it read "prog.hex".
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "SUB");
    prog("sub/prog.kav");
    write_file(dir / "sub" / "prog.hex", read_file(kFixtures / "PROG.HEX"));
    write_file(dir / "sub" / "PROG.HEX", "not an image\n");
    ASSERT_EQ(Load_File("sub/prog.kav", LOADHEX), NO_ERR);
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    fs::remove(dir / "sub" / "prog.hex");
    fs::remove(dir / "sub" / "PROG.HEX");

    // The output name keeps the folder as typed, upper-cases the stem and adds a lower-case
    // extension, so "sub/prog" gives "sub/PROG.hex".
    ASSERT_EQ(Load_File("sub/prog", FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(dir / "sub" / "PROG.hex"), read_file(kFixtures / "PROG.HEX"));
    EXPECT_EQ(Output_file, "sub/PROG.hex");
    ASSERT_EQ(Save_File("sub/mem", 0x809900, 4, MEM2HEX), NO_ERR);
    EXPECT_EQ(Output_file, "sub/MEM.hex");
    ASSERT_EQ(Save_File("sub/mem", 0x809900, 4, MEM2COFF), NO_ERR);
    EXPECT_EQ(Output_file, "sub/MEM.out");
    EXPECT_TRUE(fs::exists(dir / "sub" / "MEM.hex"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "MEM.out"));
    // Nothing is written into the twin folder.
    EXPECT_TRUE(fs::is_empty(dir / "SUB"));
}

TEST_F(LoadFile, DerivedNamesTakeTheExtensionOfTheLastPart)
{
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"PROG.KAV", "PROG.hex"},      {"PROG", "PROG.hex"},           {"../X.KAV", "../X.hex"},
        {"V1.2/PROG", "V1.2/PROG.hex"}, {"A.B.KAV", "A.B.hex"},         {"D.X\\P.KAV", "D.X\\P.hex"},
    };
    // Only the last path part loses its extension: "V1.2/PROG" gains ".hex" whole, and in
    // "D.X\\P.KAV" the backslash counts as a separator.
    for (const auto& c : cases)
        EXPECT_EQ(derived_name(c.name, "hex"), c.expected) << c.name;
}

// ---- The record --------------------------------------------------------------------------

TEST_F(LoadFile, RecordNamesEveryFileButTheKernel)
{
    prog();
    fs::create_directory(dir / "k");
    // This board's kernel sits both in a subfolder and in the test folder, so spellings with and
    // without a folder can be tried.
    write_file(dir / "k" / "K5X.KAV", read_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV"));
    write_file(dir / "K5X.KAV", read_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV"));
    write_file(dir / "K52.KAV", read_file(fs::path(KAV_BINARY_DIR) / "target" / "K52.KAV"));

    ASSERT_EQ(Load_File("prog", SLOAD), NO_ERR);
    EXPECT_EQ(record(), "PROG.KAV   Last KAV file loaded into KAV5D\n");

    // With this board, K5X.KAV in any case or folder counts as the kernel, and loading it leaves
    // the record naming the program.
    for (const char* kernel : {"K5X.KAV", "k5x", "k/K5X.KAV", "./k/k5x.kav"}) {
        SCOPED_TRACE(kernel);
        EXPECT_EQ(Load_File(kernel, SLOAD), NO_ERR);
        EXPECT_EQ(record(), "PROG.KAV   Last KAV file loaded into KAV5D\n");
    }
    // The other board's kernel is a file like any other, until it is the
    // kernel of this board.
    EXPECT_EQ(Load_File("K52.KAV", SLOAD), NO_ERR);
    EXPECT_EQ(record(), "K52.KAV   Last KAV file loaded into KAV5D\n");
    ASSERT_EQ(Load_File("prog", SLOAD), NO_ERR);
    // Once KernelName names K52.KAV, loading it leaves the record alone, as K5X.KAV did before.
    KernelName = "K52.KAV";
    EXPECT_EQ(Load_File("k52", SLOAD), NO_ERR);
    EXPECT_EQ(record(), "PROG.KAV   Last KAV file loaded into KAV5D\n");
}

TEST_F(LoadFile, RecordIsWrittenBeforeTheReaderAndNamesCoffFiles)
{
    // The file holds no COFF header, so the reader fails. The record is written anyway, because it
    // is written before the reader runs.
    write_file(dir / "bad.out", "not COFF at all");
    EXPECT_EQ(Load_File("bad", LOAD), INV_COFF_MGC);
    EXPECT_EQ(record(), "BAD.OUT   Last COFF file loaded into KAV5D\n");
    // CoffVer is set to 3 beforehand, so its return to -1 shows that a name that is not found
    // still resets it.
    CoffVer = 3;
    EXPECT_EQ(Load_File("none", LOAD), ACCESS_ERR);
    EXPECT_EQ(CoffVer, -1);
}

// A record that cannot be written (here a folder holds its name) stops no
// load; the reason is given once, and not again for the same reason.
TEST_F(LoadFile, RecordThatCannotBeWrittenIsSaidAndTheLoadGoesOn)
{
    prog();
    // A folder with the record's name makes the record impossible to write.
    fs::create_directory(dir / DASM_RECORD);
    EXPECT_EQ(Load_File("prog", LOAD), NO_ERR);
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_EQ(DASM_file, "PROG.KAV");
    EXPECT_FALSE(has("OLDLOAD"));
    // A notice is returned once and then cleared, so the second take gives an empty string.
    EXPECT_EQ(Take_Record_Notice(), "DASMFILE.FIL could not be written: Is a directory");
    EXPECT_EQ(Take_Record_Notice(), "");
    EXPECT_EQ(Load_File("prog", SLOAD), NO_ERR);
    EXPECT_EQ(Take_Record_Notice(), "") << "said once";
    // With the folder gone the record is written again, and no new notice appears.
    fs::remove(dir / DASM_RECORD);
    EXPECT_EQ(Load_File("prog", SLOAD), NO_ERR);
    EXPECT_EQ(record(), record_of("PROG.KAV"));
    EXPECT_EQ(Take_Record_Notice(), "");
}

// ---- Dispatch, task by task --------------------------------------------------------------

TEST_F(LoadFile, LoadWritesTheProgramAndItsEntryPoint)
{
    prog();
    ASSERT_EQ(Load_File("prog", LOAD), NO_ERR);
    EXPECT_EQ(peek(0x809900), 0x33333333u);
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809A00u);
    EXPECT_EQ(DASM_file, "PROG.KAV");
    EXPECT_TRUE(has("KERNSYM"));
    EXPECT_FALSE(has("OLDLOAD"));
}

TEST_F(LoadFile, SymbolLoadKeepsTheKernelsAndTouchesNoBoard)
{
    prog();
    // The byte log is cleared so that an empty log afterwards proves SLOAD sent nothing to the
    // board.
    vboard::byte_log_clear(*board);
    ASSERT_EQ(Load_File("PROG.KAV", SLOAD), NO_ERR);
    EXPECT_TRUE(vboard::byte_log(*board).empty());
    EXPECT_TRUE(has("KERNSYM"));
    EXPECT_FALSE(has("OLDLOAD"));
    EXPECT_TRUE(has("start"));
}

TEST_F(LoadFile, BootEmptiesTheTableAndStreamsTheImage)
{
    prog();
    write_file(dir / "PROG.HEX", read_file(kFixtures / "PROG.HEX"));
    // A board with no kernel running, which the boot stream needs.
    use_board(false);
    ASSERT_EQ(Load_File("prog.kav", BOOT), NO_ERR);
    EXPECT_EQ(last_ref, 0);
    EXPECT_TRUE(vboard::boot_done(*board));
    EXPECT_EQ(vboard::boot_entry(*board), 0x809A00u);
    EXPECT_EQ(peek(0x809911), 0x80000001u);

    // The same words from the HEX image: "prog" finds only the image now.
    fs::remove(dir / "PROG.KAV");
    use_board(false);
    ASSERT_EQ(Load_File("prog", BOOT), NO_ERR);
    EXPECT_TRUE(vboard::boot_done(*board));
    EXPECT_EQ(peek(0x809911), 0x80000001u);
    EXPECT_EQ(record(), "PROG.HEX   Last KAV file loaded into KAV5D\n");
}

TEST_F(LoadFile, HexImageOnlyByTask)
{
    // The image has a lower-case name and there is no list file beside it, so "prog" completes to
    // it.
    write_file(dir / "prog.hex", read_file(kFixtures / "PROG.HEX"));
    ASSERT_EQ(Load_File("prog", LOAD), NO_ERR); // the smart load
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809A00u);
    // A conversion to HEX of a HEX file fails, and the test checks the input is unchanged
    // afterwards.
    EXPECT_EQ(Load_File("prog", FILE2HEX), INV_COFF_MGC);
    EXPECT_EQ(read_file(dir / "prog.hex"), read_file(kFixtures / "PROG.HEX"));
}

TEST_F(LoadFile, LoadHexOfAListFileLoadsItsImage)
{
    prog();
    write_file(dir / "PROG.hex", read_file(kFixtures / "PROG.HEX"));
    ASSERT_EQ(Load_File("prog.kav", LOADHEX), NO_ERR);
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_EQ(record(), "PROG.KAV   Last KAV file loaded into KAV5D\n");
    EXPECT_FALSE(has("OLDLOAD"));

    use_board(false);
    // Unlike BOOT, BOOTHEX leaves KERNSYM in the table.
    ASSERT_EQ(Load_File("prog.kav", BOOTHEX), NO_ERR);
    EXPECT_TRUE(vboard::boot_done(*board));
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_TRUE(has("KERNSYM"));

    fs::remove(dir / "PROG.hex");
    // Without its image, a list file cannot be loaded by LOADHEX.
    EXPECT_NE(Load_File("prog.kav", LOADHEX), NO_ERR);
}

TEST_F(LoadFile, ConversionsWriteFilesAndKeepTheTable)
{
    prog();
    vboard::byte_log_clear(*board);
    ASSERT_EQ(Load_File("prog", FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(dir / "PROG.hex"), read_file(kFixtures / "PROG.HEX"));
    ASSERT_EQ(Load_File("prog", KAV2COFF), NO_ERR);
    EXPECT_TRUE(fs::exists(dir / "PROG.out"));
    EXPECT_TRUE(has("OLDLOAD"));
    EXPECT_TRUE(vboard::byte_log(*board).empty());

    // The COFF file loads the same words through the COFF reader.
    fs::remove(dir / "PROG.KAV");
    ASSERT_EQ(Load_File("prog", LOAD), NO_ERR);
    EXPECT_EQ(record(), "PROG.OUT   Last COFF file loaded into KAV5D\n");
    EXPECT_EQ(peek(0x809A02), 0x44444444u);
    EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809A00u);
    // CoffVer is no longer -1 once the COFF reader has run.
    EXPECT_NE(CoffVer, -1);
}

TEST_F(LoadFile, ConversionsOfAFileInAParentFolderStayThere)
{
    fs::create_directory(dir / "work");
    prog();
    // Files named only ".hex" and ".out" in the working folder would be overwritten if a derived
    // name lost the stem. The checks below show they keep "keep".
    write_file(dir / "work" / ".hex", "keep");
    write_file(dir / "work" / ".out", "keep");
    // The working folder changes for the rest of the process; TearDown removes the folder by its
    // own path.
    fs::current_path(dir / "work");
    ASSERT_EQ(Load_File("../prog", FILE2HEX), NO_ERR);
    ASSERT_EQ(Load_File("../prog", KAV2COFF), NO_ERR);
    EXPECT_EQ(read_file(dir / "work" / ".hex"), "keep");
    EXPECT_EQ(read_file(dir / "work" / ".out"), "keep");
    EXPECT_TRUE(fs::exists(dir / "PROG.hex"));
    EXPECT_TRUE(fs::exists(dir / "PROG.out"));
}

TEST_F(LoadFile, FailedConversionsLeaveNoFile)
{
    std::string text = read_file(kFixtures / "PROG.KAV");
    // The 21 characters replaced are exactly the address, a blank and the value (10 + 1 + 10). One
    // hex digit pair becomes "zz", so the reader rejects the file.
    text.replace(text.find("0x00809a02 0x44444444"), 21, "0x00809a02 0x4444zz44");
    write_file(dir / "PROG.KAV", text);
    EXPECT_NE(Load_File("prog", FILE2HEX), NO_ERR);
    EXPECT_NE(Load_File("prog", KAV2COFF), NO_ERR);
    EXPECT_FALSE(fs::exists(dir / "PROG.hex"));
    EXPECT_FALSE(fs::exists(dir / "PROG.out"));
}

// Every file the loader writes, onto a disk too full for it: the old file
// stays as it was, no file of the new one is left, and the message says so
// and why.
TEST_F(LoadFile, OutputsOntoAFullDiskKeepTheOldFiles)
{
    prog();
    vboard::poke(*board, 0x809900, 0x12345678);
    const std::string too_large = full_disk::error_text(full_disk::Way::FileSizeLimit);
    const std::string to_hex = "FILE/KAV/COFF/MEM to HEX convert failed: " + too_large;
    const std::string to_coff = "HEX/MEM/KAV to COFF convert failed: " + too_large;
    const struct {
        const char* file;
        rlim_t room;
        std::function<MSGS()> write;
        std::string message;
    } cases[] = {
        {DASM_RECORD, 16, [] { return Load_File("prog", SLOAD); }, ""}, // the record stops no load
        {"PROG.hex", 100, [] { return Load_File("prog", FILE2HEX); }, to_hex},
        {"PROG.out", 100, [] { return Load_File("prog", KAV2COFF); }, to_coff},
        {"MEM.hex", 100, [] { return Save_File("mem", 0x809900, 64, MEM2HEX); }, to_hex},
        {"MEM.out", 100, [] { return Save_File("mem", 0x809900, 64, MEM2COFF); }, to_coff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An older file of the same name is written first, so the check below shows that a failed
        // write left it unchanged.
        write_file(dir / c.file, "old\n");
        // Only the folder's direct entries are listed; comparing the sets before and after shows
        // that no temporary or partial file was left behind.
        const auto files = [&] { return std::set<fs::path>{fs::directory_iterator(dir), fs::directory_iterator()}; };
        const std::set<fs::path> before = files();
        EXPECT_EQ(full_disk::text_of_limited(c.room,
                                             [&] {
                                                 const MSGS rc = c.write();
                                                 // Error_Strg gives the text of a failing code, and
                                                 // success maps to an empty string, so the record
                                                 // case is expected to succeed.
                                                 return rc == NO_ERR ? std::string() : Error_Strg(rc);
                                             }),
                  c.message);
        EXPECT_EQ(read_file(dir / c.file), "old\n");
        EXPECT_EQ(files(), before);
    }
}

TEST_F(LoadFile, MemoryTasksReachingTheReadersAreRefused)
{
    prog();
    // A memory task handed to Load_File gives UNKN_ERR and leaves the symbol table as it was.
    EXPECT_EQ(Load_File("prog", MEM2HEX), UNKN_ERR);
    EXPECT_TRUE(has("OLDLOAD"));
}

// ---- Save_File ---------------------------------------------------------------------------

TEST_F(LoadFile, SaveFile)
{
    vboard::poke(*board, 0x809900, 0x12345678);
    write_file(dir / DASM_RECORD, "before\n");
    ASSERT_EQ(Save_File("mem", 0x809900, 4, MEM2HEX), NO_ERR);
    EXPECT_TRUE(fs::exists(dir / "MEM.hex"));
    EXPECT_NE(read_file(dir / "MEM.hex").find("0x12345678"), std::string::npos);
    ASSERT_EQ(Save_File("mem", 0x809900, 4, MEM2COFF), NO_ERR);
    EXPECT_TRUE(fs::exists(dir / "MEM.out"));

    // Save_File accepts only memory tasks, so the LOAD and SLOAD tasks give ACCESS_ERR.
    EXPECT_EQ(Save_File("other", 0x809900, 4, LOAD), ACCESS_ERR);
    EXPECT_EQ(Save_File("other.hex", 0x809900, 4, SLOAD), ACCESS_ERR);
    // Names of 116 characters give FILE_LEN here too, the same limit as for Load_File.
    EXPECT_EQ(Save_File(std::string(116, 'x').c_str(), 0x809900, 4, MEM2HEX), FILE_LEN);
    EXPECT_FALSE(fs::exists(dir / "OTHER.hex"));
    EXPECT_FALSE(fs::exists(dir / "other.hex"));
    // Saving memory writes no record and trims no symbols.
    EXPECT_EQ(record(), "before\n");
    EXPECT_TRUE(has("OLDLOAD"));
}

} // namespace
