// The list file reader against hand-written list files: loading into the
// virtual board word for word, the symbols, the sections and the entry
// point, the HEX images of both boards, the boot stream as the board
// receives it, both line ends, malformed files refused with nothing
// written, and the kernel files of the virtual board.
#include "COMMON/kavfile.h"

#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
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

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace common;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav";

using test_files::read_file;
using test_files::write_file;

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// The words of a HEX image after its first line.
std::vector<uint32_t> image_words(const std::string& image)
{
    std::vector<uint32_t> words;
    const std::vector<std::string> lines = split_lines(image);
    for (std::size_t i = 1; i < lines.size(); ++i)
        words.push_back(static_cast<uint32_t>(std::strtoul(lines[i].c_str(), nullptr, 16)));
    return words;
}

// Every module the reader touches back at its initial values, a private
// board on the port, and a folder of its own for the files.
struct KavFile : ::testing::Test {
    std::unique_ptr<vboard::Board> board;
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        reset_common();
        platform::reset_multiplex();
        platform::reset_portio();
        ASSERT_TRUE(folder.make("kavfile_test_"));
        dir = folder.path;
        use_board(vboard::BoardKind::K51, true);
    }

    void TearDown() override
    {
        platform::reset_portio();
        folder.remove();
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

    std::string put(const std::string& name, const std::string& text)
    {
        write_file(dir / name, text);
        return (dir / name).string();
    }

    std::string fixture(const char* name = "PROG.KAV")
    {
        return put(name, read_file(kFixtures / name));
    }

    uint32_t peek(uint32_t address) { return vboard::peek(*board, address); }

    // Fills a range with a pattern, so that words the load leaves alone show.
    void poison(uint32_t first, uint32_t count)
    {
        for (uint32_t a = first; a < first + count; ++a)
            vboard::poke(*board, a, 0xDEADBEEF);
    }
};

// The words of PROG.KAV as the loader must place them, by address.
const std::vector<std::pair<uint32_t, uint32_t>> kProgWords = {
    {0x809802, 0x11111111},
    {0x809900, 0x33333333}, {0x809901, 0xFFFFFFFF}, {0x809902, 0x00000000},
    {0x809910, 0x22222222}, {0x809911, 0x80000001},
    {0x809A00, 0x0C800000}, {0x809A01, 0x80000000}, {0x809A02, 0x44444444}, {0x809A03, 0x06000000},
};

} // namespace

// ---- Load into the board ----------------------------------------------------------

TEST_F(KavFile, LoadPlacesEveryWordAndTheEntryPoint)
{
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        use_board(vboard::BoardKind::K51, true);
        poison(0x809800, 0x400);
        const std::string name =
            put("PROG.KAV", join_lines(split_lines(read_file(kFixtures / "PROG.KAV")), end));

        ASSERT_EQ(LOADKAVA(name.c_str(), LOAD), NO_ERR);

        for (const auto& [address, value] : kProgWords)
            EXPECT_EQ(peek(address), value) << std::hex << address;
        // Nothing beyond the sections' words: the word after each section,
        // the zero-length section and the disabled block's ".word 5".
        for (uint32_t untouched : {0x809801u, 0x809803u, 0x809903u, 0x809912u, 0x809A04u, 0x809B00u})
            EXPECT_EQ(peek(untouched), 0xDEADBEEFu) << std::hex << untouched;
        EXPECT_EQ(ENTRY, 0x809A00u);
        EXPECT_EQ(PC_Appli, 0x809A00u);
        EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809A00u);
        EXPECT_EQ(DASM_file, name);
    }
}

// ---- HEX images ----------------------------------------------------------------

TEST_F(KavFile, ConvertsToTheHexImageOfEachBoard)
{
    const struct {
        int target;
        const char* expected;
        const char* end;
    } cases[] = {
        {0, "PROG.HEX", "\n"},
        {1, "PROG_K52.HEX", "\n"},
        {0, "PROG.HEX", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TARGET = c.target;
        const std::string name =
            put("PROG.KAV", join_lines(split_lines(read_file(kFixtures / "PROG.KAV")), c.end));
        ASSERT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
        EXPECT_EQ(read_file(dir / "PROG.hex"), read_file(kFixtures / c.expected));
    }
}

// A message block quotes the caller's text and the source line after
// ">>>> "; a label "sect", "ref" or "ENTRY" makes a quoted line begin like a
// summary line, and a quoted "END KAV" like the end line. None of them is.
TEST_F(KavFile, MessageBlocksQuotingSummaryLikeTextAreNoSummary)
{
    std::vector<std::string> lines = split_lines(read_file(kFixtures / "PROG.KAV"));
    const auto at = std::find(lines.begin(), lines.end(), "0x00809a04 nocode     done");
    ASSERT_NE(at, lines.end());
    lines.insert(at, {
                         ">>>> PROG.ASM     line 30: ERROR 0  WARNING 2",
                         ">>>> sect WARNING: Illegal numeric function input",
                         ">>>> ENTRY   .byte   256",
                         ">>>> ref     MPYF3   *AR0,*AR1,R0 || END KAV",
                         ">>>>",
                         ">>>> ref          line 31: ERROR 0  WARNING 3",
                         ">>>> WARNING: Illegal numeric function input",
                         ">>>> END KAV",
                         ">>>>",
                     });
    const std::string name = put("PROG.KAV", join_lines(lines));

    ASSERT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(dir / "PROG.hex"), read_file(kFixtures / "PROG.HEX"));
    EXPECT_EQ(ENTRY, 0x809A00u);

    ASSERT_EQ(loadsegments(name.c_str()), NO_ERR);
    EXPECT_EQ(last_segment, 5);

    ASSERT_EQ(LOADKAVA(name.c_str(), SLOAD), NO_ERR);
    EXPECT_EQ(last_ref, 13);
    EXPECT_LT(ref_offs("WARNING:"), 0);
    EXPECT_GE(ref_offs("weird"), 0);
}

TEST_F(KavFile, ImageNameTakesTheDotOfTheFileNameNotOfItsFolder)
{
    fs::create_directory(dir / "v1.2");
    write_file(dir / "v1.hex", "someone else's file\n");
    const std::string name = put("v1.2/PROG.KAV", read_file(kFixtures / "PROG.KAV"));
    ASSERT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(dir / "v1.2" / "PROG.hex"), read_file(kFixtures / "PROG.HEX"));
    EXPECT_EQ(read_file(dir / "v1.hex"), "someone else's file\n");
}

// A list file whose own name has the extension "hex" would be deleted to
// make room for its image.
TEST_F(KavFile, ImageThatWouldReplaceTheListFileIsRefused)
{
    const std::string text = read_file(kFixtures / "PROG.KAV");
    const std::string name = put("PROG.KAV.hex", text);
    EXPECT_EQ(LOADKAVA(name.c_str(), FILE2HEX), KAV_HEX);
    EXPECT_EQ(read_file(name), text);
}

TEST_F(KavFile, ImageThatCannotBeCreatedIsKavHexWithTheReason)
{
    const std::string name = fixture();
    fs::create_directory(dir / "PROG.hex"); // a folder, not empty, where the image should go
    write_file(dir / "PROG.hex" / "keep", "");
    EXPECT_EQ(LOADKAVA(name.c_str(), FILE2HEX), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), "FILE/KAV/COFF/MEM to HEX convert failed: Is a directory");
}

// An image that cannot be written whole (a full disk) or whose conversion
// is killed halfway leaves the old image as it was and no file of its own.
TEST_F(KavFile, ImageOntoAFullDiskOrKilledHalfwayKeepsTheOldImage)
{
    const std::string name = fixture();
    write_file(dir / "PROG.hex", "old image\n");
    const auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    const auto convert = [&] { return int(LOADKAVA(name.c_str(), FILE2HEX)); };
    EXPECT_EQ(full_disk::text_of_limited(256, [&] { return std::string(Error_Strg(convert())); }),
              "FILE/KAV/COFF/MEM to HEX convert failed: File too large");
    EXPECT_EQ(read_file(dir / "PROG.hex"), "old image\n");
    EXPECT_EQ(full_disk::run_limited(256, convert, true), 128 + SIGXFSZ);
    EXPECT_EQ(read_file(dir / "PROG.hex"), "old image\n");
    EXPECT_EQ(files(), 2);
}

// A list file without sections: the image holds its first line and the
// terminator; a load only sets the entry point.
TEST_F(KavFile, FileWithoutSections)
{
    const std::string name = put("EMPTY.KAV",
                                 ">>>> KAV5A K5x anything may follow\n"
                                 "0x00809802 nocode     ; nothing\n"
                                 ">>>> ENTRY 0x00809802\n"
                                 ">>>>\n"
                                 ">>>> END KAV\n");
    ASSERT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(dir / "EMPTY.hex"), "FILE2HEX\n0x00000000  Terminate Load\n");

    ASSERT_EQ(LOADKAVA(name.c_str(), LOAD), NO_ERR);
    EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809802u);
}

// ---- Boot ------------------------------------------------------------------------

std::vector<uint8_t> little_endian(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// The boot stream is the image's words; the K51 sends the bus width as the
// two single bytes 8 and 0, the K52 as a word.
TEST_F(KavFile, BootSendsTheImageWordsToTheBootLoader)
{
    const struct {
        vboard::BoardKind kind;
        const char* image;
    } cases[] = {{vboard::BoardKind::K51, "PROG.HEX"}, {vboard::BoardKind::K52, "PROG_K52.HEX"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        use_board(c.kind, false);
        const std::string name = fixture();

        ASSERT_EQ(LOADKAVA(name.c_str(), BOOT), NO_ERR);

        std::vector<uint32_t> words = image_words(read_file(kFixtures / c.image));
        std::vector<uint8_t> expected;
        if (c.kind == vboard::BoardKind::K51) {
            expected = {8, 0};
            words.erase(words.begin());
        }
        const std::vector<uint8_t> rest = little_endian(words);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(vboard::byte_log(*board), expected);
        EXPECT_TRUE(vboard::boot_done(*board));
        EXPECT_EQ(vboard::boot_entry(*board), 0x809A00u);
        for (const auto& [address, value] : kProgWords)
            EXPECT_EQ(peek(address), value) << std::hex << address;
    }
}

// Booting the kernel file starts the board's kernel, which then answers.
TEST_F(KavFile, BootOfTheKernelFileStartsTheKernel)
{
    const struct {
        vboard::BoardKind kind;
        const char* kernel;
    } cases[] = {{vboard::BoardKind::K51, "K5X.KAV"}, {vboard::BoardKind::K52, "K52.KAV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        use_board(c.kind, false);
        reset_link();
        DEBUG_CTXT = 0;
        const std::string name = (fs::path(KAV_BINARY_DIR) / "target" / c.kernel).string();

        const MSGS rc = LOADKAVA(name.c_str(), BOOT);
        ASSERT_EQ(rc, NO_ERR);
        ASSERT_TRUE(vboard::boot_done(*board));
        EXPECT_EQ(vboard::boot_entry(*board), vboard::kKernelArea);

        ASSERT_EQ(get_buswidth(), NO_ERR);
        ASSERT_EQ(GET_DEBUG_CTXT(), NO_ERR);
        EXPECT_EQ(DEBUG_CTXT, vboard::kContextAddress);
        uint32_t step = 0;
        ASSERT_EQ(getmem(vboard::kStepLoc, 1, &step), NO_ERR);
        EXPECT_EQ(step, vboard::kNopWord);
    }
}

TEST_F(KavFile, K51BootRefusesTheBootLoadersWords)
{
    use_board(vboard::BoardKind::K51, false);
    const std::string name = put("LOW.KAV",
                                 ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                                 "0x00809802 directive          .start  \"low\",0x809800\n"
                                 "0x00809802 directive          .sect   \"low\"\n"
                                 "0x00809800 0x00000001 <word>\n"
                                 ">>>> ENTRY 0x00809802\n"
                                 ">>>> sect              low 0x00809800  0x00809801  0x00000001\n"
                                 ">>>>\n"
                                 ">>>> END KAV\n");
    vboard::byte_log_clear(*board);
    EXPECT_EQ(LOADKAVA(name.c_str(), BOOT), BOOT_RNG);
    EXPECT_TRUE(vboard::byte_log(*board).empty()); // refused before the reset

    // The dummy word at the entry is one of the boot loader's words too.
    const std::string entry = put("ENTRY.KAV",
                                  ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                                  ">>>> ENTRY 0x00809801\n"
                                  ">>>> sect             text 0x00809802  0x00809802  0x00000000\n"
                                  ">>>>\n>>>> END KAV\n");
    EXPECT_EQ(LOADKAVA(entry.c_str(), BOOT), BOOT_RNG);
    EXPECT_TRUE(vboard::byte_log(*board).empty());
}

// A block longer than one memory write of the smart load: the conversion
// writes it whole and the image loads back.
TEST_F(KavFile, LongBlockConvertedAndLoadedBack)
{
    std::string text = ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                       "0x00001000 directive          .sect   \"big\"\n";
    char line[64];
    for (uint32_t i = 0; i < 11000; ++i) {
        std::snprintf(line, sizeof line, "0x%08x 0x%08x <word>\n", 0x1000 + i, i ^ 0xA5A5u);
        text += line;
    }
    text += ">>>> ENTRY 0x00001000\n"
            ">>>> sect              big 0x00001000  0x00003af8  0x00002af8\n>>>>\n>>>> END KAV\n";
    const std::string name = put("BIG.KAV", text);
    ASSERT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
    ASSERT_EQ(Load_Hex_File((dir / "BIG.hex").c_str(), LOADHEX), NO_ERR);
    for (uint32_t i : {0u, 9999u, 10000u, 10999u})
        EXPECT_EQ(peek(0x1000 + i), i ^ 0xA5A5u) << i;
    EXPECT_EQ(peek(0x1000 + 11000), 0u);
}

// ---- Symbols and sections ----------------------------------------------------------

TEST_F(KavFile, SymbolsOnly)
{
    ASSERT_EQ(xref_add("data", 5, 2, 1), NO_ERR); // an existing name is updated
    const std::string name = fixture();
    ASSERT_EQ(LOADKAVA(name.c_str(), SLOAD), NO_ERR);

    const struct {
        const char* name;
        uint32_t value;
        int numt, symt;
    } expected[] = {
        {"Default_sect", 0x809802, 1, 2}, {"neg", 0xFFFFFFFE, 1, 1}, {"half", 0xFF000000, 2, 1},
        {"data", 0x809900, 1, 2},         {"data2", 0x809910, 1, 2}, {"code", 0x809A00, 1, 2},
        {"empty", 0x809B00, 1, 2},        {"table", 0x809900, 1, 2}, {"here", 0x809903, 1, 2},
        {"start", 0x809A00, 1, 2},        {"a_very_long_label_name", 0x809A03, 1, 2},
        {"done", 0x809A04, 1, 2},         {"weird", 7, 1, 1}, // type 6 and addressable "?"
    };
    EXPECT_EQ(last_ref, static_cast<int>(std::size(expected)));
    for (const auto& e : expected) {
        const int row = ref_offs(e.name);
        ASSERT_GE(row, 0) << e.name;
        EXPECT_EQ(static_cast<uint32_t>(SYM[row].value), e.value) << e.name;
        EXPECT_EQ(SYM[row].numt, e.numt) << e.name;
        EXPECT_EQ(SYM[row].symt, e.symt) << e.name;
    }
    // The source comment quoting the summary's lines sets nothing.
    EXPECT_EQ(ENTRY, 0u);
}

TEST_F(KavFile, FullSymbolTableEndsTheSymbolLoadWithItsCode)
{
    for (int i = 0; i < SYM_MAX - 3; ++i)
        ASSERT_EQ(xref_add(("s" + std::to_string(i)).c_str(), 0, 1, 1), NO_ERR);
    const std::string name = fixture();
    EXPECT_EQ(read_syms(name.c_str()), FATAL_SYM1);
    EXPECT_GE(ref_offs("neg"), 0); // the symbols read before stay
}

TEST_F(KavFile, SectionTableAndSectionWalk)
{
    const std::string name = fixture();
    ASSERT_EQ(loadsegments(name.c_str()), NO_ERR);
    const struct {
        const char* name;
        int32_t start, end, length;
    } rows[] = {
        {"Default_sect", 0x809802, 0x809803, 1}, {"data", 0x809900, 0x809903, 3},
        {"data2", 0x809910, 0x809912, 2},        {"code", 0x809A00, 0x809A04, 4},
        {"empty", 0x809B00, 0x809B00, 0},
    };
    ASSERT_EQ(last_segment, 5);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(SEG[i].name, rows[i].name);
        EXPECT_EQ(SEG[i].start, rows[i].start);
        EXPECT_EQ(SEG[i].offs, rows[i].end);
        EXPECT_EQ(SEG[i].length, rows[i].length);
    }
    EXPECT_EQ(ENTRY, 0x809A00u);

    ENTRY = 0;
    fpos = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(getsection(name.c_str()), NO_ERR);
        EXPECT_STREQ(section_name, row.name);
        EXPECT_EQ(section_start, static_cast<uint32_t>(row.start));
        EXPECT_EQ(section_offs, static_cast<uint32_t>(row.end));
    }
    EXPECT_EQ(getsection(name.c_str()), d_END);
    EXPECT_EQ(ENTRY, 0x809A00u);
}

// Only the section's own words: "data" is not switched on by "data2", and
// a long name is held as the section table holds it.
TEST_F(KavFile, SectionWordsMatchTheQuotedNameExactly)
{
    const std::string name = put("LONG.KAV",
                                 ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                                 "0x00809802 directive          .start  \"data_section_nr_1\",0x809900\n"
                                 "0x00809802 directive          .start  \"data\",0x809910\n"
                                 "0x00809802 directive          .sect   \"data_section_nr_1\"\n"
                                 "0x00809900 0x00000001 <word>\n"
                                 "0x00809901 directive          .sect   \"data\"\n"
                                 "0x00809910 0x00000002 <word>\n"
                                 ">>>> ENTRY 0x00809802\n"
                                 ">>>> sect data_section_nr_1 0x00809900  0x00809901  0x00000001\n"
                                 ">>>> sect             data 0x00809910  0x00809911  0x00000001\n"
                                 ">>>>\n"
                                 ">>>> END KAV\n");
    ASSERT_EQ(loadsegments(name.c_str()), NO_ERR);
    EXPECT_STREQ(SEG[0].name, "data_section_nr"); // 15 characters and the terminator

    const auto words_of = [&](const char* section) {
        std::snprintf(section_name, sizeof section_name, "%s", section);
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(write_seg_val(name.c_str(), FILE2HEX, out), NO_ERR);
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(out);
        return text;
    };
    EXPECT_EQ(words_of("data"), "0x00000002  \n");
    EXPECT_EQ(words_of("data_section_nr_1"), "0x00000001  \n");
    EXPECT_EQ(words_of("data_section_nr"), "0x00000001  \n");
}

// The summary stands at the end of the file, however long the program: the
// section search and the symbol load read to it.
TEST_F(KavFile, LongFilesAreSearchedToTheEnd)
{
    std::string text = ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                       "0x00809802 directive          .sect   \"a\"\n"
                       "0x00809900 0x00000001 <word>\n";
    for (int i = 0; i < 100000; ++i)
        text += "0x00809901 nocode     ;\n";
    text += ">>>> ENTRY 0x00809900\n>>>> ref             main 0x00809900  1     1\n"
            ">>>> sect                a 0x00809900  0x00809901  0x00000001\n>>>>\n>>>> END KAV\n";
    const std::string name = put("BIG.KAV", text);
    fpos = 0;
    EXPECT_EQ(getsection(name.c_str()), NO_ERR);
    EXPECT_STREQ(section_name, "a");
    EXPECT_EQ(ENTRY, 0x809900u);
    EXPECT_EQ(read_syms(name.c_str()), NO_ERR);
    EXPECT_GE(ref_offs("main"), 0);
    EXPECT_EQ(LOADKAVA(name.c_str(), FILE2HEX), NO_ERR);
    EXPECT_NE(read_file(dir / "BIG.hex").find("0x00000001  Section Size\n0x00809900  Start Address 'a'\n"
                                               "0x00000001  \n"),
              std::string::npos);
    EXPECT_EQ(LOADKAVA(name.c_str(), LOAD), NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x809900), 1u);

    use_board(vboard::BoardKind::K51, false);
    EXPECT_EQ(LOADKAVA(name.c_str(), BOOT), NO_ERR);
    EXPECT_TRUE(vboard::boot_done(*board));
    EXPECT_EQ(vboard::boot_entry(*board), 0x809900u);
    EXPECT_EQ(vboard::peek(*board, 0x809900), 1u);
}

// A section whose words do not number its size (the assembler switched
// sections inside a .loop block) would give a stream whose size words
// disagree with its data: the boot and the image are refused before a word
// is sent or a line written.
TEST_F(KavFile, SectionsWhoseWordsDoNotMatchTheirSizeAreRefused)
{
    const std::string name = put("LOOP.KAV",
                                 ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
                                 "0x00809900 directive          .sect   \"a\"\n"
                                 "0x00809900 directive          .loop 2\n"
                                 "0x00809900 0x00000001 <word>\n"
                                 "0x00809a00 directive          .sect   \"b\"\n"
                                 "0x00809a00 0x00000002 <word>\n"
                                 "0x00809901 0x00000001 <word>\n"
                                 "0x00809a01 0x00000002 <word>\n"
                                 ">>>> ENTRY 0x00809900\n"
                                 ">>>> sect                a 0x00809900  0x00809902  0x00000002\n"
                                 ">>>> sect                b 0x00809a00  0x00809a02  0x00000002\n"
                                 ">>>>\n>>>> END KAV\n");
    vboard::byte_log_clear(*board);
    EXPECT_EQ(LOADKAVA(name.c_str(), FILE2HEX), KAV_FILE_ERR);
    EXPECT_FALSE(fs::exists(dir / "LOOP.hex"));
    EXPECT_EQ(LOADKAVA(name.c_str(), BOOT), KAV_FILE_ERR);
    EXPECT_TRUE(vboard::byte_log(*board).empty());
    EXPECT_TRUE(board->kernel_running); // not even reset
}

TEST_F(KavFile, MissingFiles)
{
    const std::string name = (dir / "NONE.KAV").string();
    EXPECT_EQ(LOADKAVA(name.c_str(), LOAD), OPEN_ERR);
    EXPECT_EQ(getsection(name.c_str()), OPEN_ERR);
    EXPECT_EQ(write_seg_val(name.c_str(), LOAD, nullptr), OPEN_ERR);
    EXPECT_EQ(read_syms(name.c_str()), OPEN_ERR);
    EXPECT_EQ(loadsegments(name.c_str()), FATAL_OPEN);
}

// ---- Malformed files ---------------------------------------------------------------

// Adds `count` empty sections after the fixture's last one.
void add_empty_sections(std::vector<std::string>& lines, int count)
{
    const auto last = std::find(lines.begin(), lines.end(),
                                ">>>> sect            empty 0x00809b00  0x00809b00  0x00000000");
    ASSERT_NE(last, lines.end());
    std::vector<std::string> more;
    for (int i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, ">>>> sect          extra%02d 0x00809b00  0x00809b00  0x00000000", i);
        more.push_back(line);
    }
    lines.insert(last + 1, more.begin(), more.end());
}

// 32 sections are the most: the first the assembler and the section table
// refuse is the 33rd.
TEST_F(KavFile, ThirtyTwoSectionsLoad)
{
    std::vector<std::string> lines = split_lines(read_file(kFixtures / "PROG.KAV"));
    add_empty_sections(lines, 27);
    const std::string name = put("MANY.KAV", join_lines(lines));
    ASSERT_EQ(LOADKAVA(name.c_str(), LOAD), NO_ERR);
    for (const auto& [address, word] : kProgWords)
        EXPECT_EQ(peek(address), word) << std::hex << address;
    EXPECT_EQ(loadsegments(name.c_str()), NO_ERR);
    EXPECT_EQ(last_segment, 32);
}

// Each case changes the fixture in one place; every task refuses the result
// before it loads a word, adds a symbol or leaves an image behind.
TEST_F(KavFile, MalformedFilesAreRefusedWithNothingWritten)
{
    using Edit = std::function<void(std::vector<std::string>&)>;
    const auto replace = [](const std::string& from, const std::string& to) -> Edit {
        return [=](std::vector<std::string>& lines) {
            for (std::string& line : lines)
                if (line == from)
                    line = to;
        };
    };
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"leading blank on line 1", [](auto& l) { l[0] = " " + l[0]; }},
        {"no summary",
         [](auto& l) { l.resize(static_cast<std::size_t>(std::find(l.begin(), l.end(), ">>>> ENTRY 0x00809a00") - l.begin())); }},
        {"no end line", [](auto& l) { l.pop_back(); }},
        {"overlong line", [](auto& l) { l.insert(l.begin() + 9, "0x00809802 nocode     ;" + std::string(300, '-')); }},
        {"bad word", replace("0x00809900 0x33333333 <word>", "0x00809900 0x3333G333 <word>")},
        {"bad address", replace("0x00809900 0x33333333 <word>", "0x0080990O 0x33333333 <word>")},
        {"word beyond 32 bits", replace("0x00809900 0x33333333 <word>", "0x00809900 0x133333333 <word>")},
        {"bad entry", replace(">>>> ENTRY 0x00809a00", ">>>> ENTRY 0x00809a0z")},
        {"bad section end", replace(">>>> sect             code 0x00809a00  0x00809a04  0x00000004",
                                    ">>>> sect             code 0x00809a00  0x00809a04x 0x00000004")},
        {"section without numbers", replace(">>>> sect             code 0x00809a00  0x00809a04  0x00000004",
                                            ">>>> sect             code")},
        // The boot stream and the image would announce some 4 billion words.
        {"section ending before its start",
         replace(">>>> sect             code 0x00809a00  0x00809a04  0x00000004",
                 ">>>> sect             code 0x00809a04  0x00809a00  0xfffffffc")},
        {"bad symbol value", replace(">>>> ref             done 0x00809a04  1     1",
                                     ">>>> ref             done 0x0080-a04  1     1")},
        {"symbol without type", replace(">>>> ref             done 0x00809a04  1     1",
                                        ">>>> ref             done 0x00809a04")},
        // The loader holds 32 sections; the rest would go unloaded.
        {"33 sections", [](auto& l) { add_empty_sections(l, 28); }},
    };
    const std::vector<std::string> good = split_lines(read_file(kFixtures / "PROG.KAV"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = good;
        c.edit(lines);
        ASSERT_NE(lines, good);
        const std::string name = put("BAD.KAV", join_lines(lines));

        use_board(vboard::BoardKind::K51, true);
        const uint64_t moved = board->words_moved;
        EXPECT_EQ(LOADKAVA(name.c_str(), LOAD), KAV_FILE_ERR);
        EXPECT_EQ(board->words_moved, moved);

        EXPECT_EQ(LOADKAVA(name.c_str(), FILE2HEX), KAV_FILE_ERR);
        EXPECT_FALSE(fs::exists(dir / "BAD.hex"));

        use_board(vboard::BoardKind::K51, false);
        vboard::log_enable(*board, true);
        EXPECT_EQ(LOADKAVA(name.c_str(), BOOT), KAV_FILE_ERR);
        EXPECT_TRUE(vboard::port_log(*board).empty());

        Symbol_Clear(0);
        EXPECT_EQ(LOADKAVA(name.c_str(), SLOAD), KAV_FILE_ERR);
        EXPECT_EQ(last_ref, 0);
    }
}

// ---- The kernel files of the virtual board ---------------------------------------------

TEST_F(KavFile, KernelFilesNameTheBoardsLocations)
{
    for (const char* kernel : {"K5X.KAV", "K52.KAV"}) {
        SCOPED_TRACE(kernel);
        const std::string name = (fs::path(KAV_BINARY_DIR) / "target" / kernel).string();
        ASSERT_TRUE(fs::exists(name)) << "the build copies the kernel files";
        Symbol_Clear(0);
        ASSERT_EQ(LOADKAVA(name.c_str(), SLOAD), NO_ERR);

        const struct {
            const char* name;
            uint32_t value;
        } locations[] = {
            {"SIZELOC", vboard::kSizeLoc}, {"VECTLOC", vboard::kVectLoc}, {"DASMBGN", 0x809800},
            {"STEPLOC", vboard::kStepLoc}, {"SP_DFLT", vboard::kSpDefault},
        };
        int found = 0;
        for (const auto& l : locations) {
            int32_t value = 0;
            char symbol[16];
            std::snprintf(symbol, sizeof symbol, "%s", l.name);
            found += ref_value(symbol, &value);
            EXPECT_EQ(static_cast<uint32_t>(value), l.value) << l.name;
        }
        EXPECT_EQ(found, 5); // what the link start-up requires of them
        for (uint32_t i = 0; i < 8; ++i) {
            for (const auto& [reg, base] : {std::pair{'F', CTXT_F0}, std::pair{'R', CTXT_R0}}) {
                char symbol[8];
                std::snprintf(symbol, sizeof symbol, "_%c%u", reg, i);
                int32_t value = 0;
                ASSERT_NE(ref_value(symbol, &value), 0) << symbol;
                EXPECT_EQ(static_cast<uint32_t>(value), vboard::kContextAddress + base + i) << symbol;
            }
        }
    }
}

TEST_F(KavFile, KernelFileCoversTheKernelAreaWithTheTestNop)
{
    const std::string name = (fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV").string();
    const std::string copy = put("K5X.KAV", read_file(name));
    ASSERT_EQ(LOADKAVA(copy.c_str(), FILE2HEX), NO_ERR);
    const std::vector<uint32_t> words = image_words(read_file(dir / "K5X.hex"));
    // Header (5 words), one block of 256 words, the terminator.
    ASSERT_EQ(words.size(), 5u + 2u + 256u + 1u);
    EXPECT_EQ(words[5], 256u);
    EXPECT_EQ(words[6], vboard::kKernelArea);
    const uint32_t step = words[7 + (vboard::kStepLoc - vboard::kKernelArea)];
    EXPECT_EQ(step, vboard::kNopWord);
    EXPECT_EQ(words[7 + (vboard::kContextAddress + CTXT_SP - vboard::kKernelArea)], vboard::kSpDefault);

    poison(vboard::kKernelArea, 0xC0); // the kernel code area
    ASSERT_EQ(LOADKAVA(copy.c_str(), LOAD), NO_ERR);
    EXPECT_EQ(peek(vboard::kStepLoc), vboard::kNopWord);
    EXPECT_EQ(peek(vboard::kKernelArea), 0u);
    EXPECT_EQ(peek(vboard::kContextAddress + vboard::kCtxPC), 0x809F00u);
}
