// HEX boot images against the virtual board: the boot from an image and the
// smart load compared byte for byte with the streams written out by hand,
// the refusals that send nothing, memory saves compared with hand-written
// images, and the word sink task by task.
#include "COMMON/hexfile.h"

#include "COMMON/loadfile.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "tests/link_fixture.h"
#include "file_text.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"
#include "vboard/vboard_testing.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace common;
using link_test::LinkTest;
namespace fs = std::filesystem;

using test_files::read_file;

namespace {

// ---- A small program in both image forms ----------------------------------------
// Entry 0x809802; ".text" two words at the entry; ".data" one word, on the
// K51 in on-chip RAM, on the K52 in external memory (its STRB0 strobe).

const char* const K51_IMAGE =
    "FILE2HEX\n"
    "0x00000008  Bus Width\n"
    "0x000010f8  Bus Control ws=7\n"
    "0x00000001  Dummy Section size\n"
    "0x00809802  Dummy Start Address\n"
    "0x00000000  Dummy Data\n"
    "0x00000002  Section Size\n"
    "0x00809802  Start Address '.text'\n"
    "0x0c800000  \n"
    "0x61809802  \n"
    "0x00000001  Section Size\n"
    "0x00809c00  Start Address '.data'\n"
    "0x12345678  \n"
    "0x00000000  Terminate Load\n";

const char* const K52_IMAGE =
    "FILE2HEX_K52\n"
    "0x00000008  Bus Width\n"
    "0x000000f8  IOSTRB\n"
    "0x000010f8  STRB0\n"
    "0x000010f8  STRB1\n"
    "0x00000001  Dummy Section size\n"
    "0x00809802  Dummy Start Address\n"
    "0x0010f800  Dummy STRBx ctrl\n"
    "0x00000000  Dummy Data\n"
    "0x00000002  Section Size\n"
    "0x00809802  Start Address '.text'\n"
    "0x0010f800  STRBx ctrl\n"
    "0x0c800000  \n"
    "0x61809802  \n"
    "0x00000001  Section Size\n"
    "0x00000100  Start Address '.data'\n"
    "0x0010f864  STRBx ctrl\n"
    "0x12345678  \n"
    "0x00000000  Terminate Load\n";

// What the board takes when booted from them: the K51 bus width as the two
// single bytes 8 and 0, the K52 bus width as a word, then every line from
// the bus control on, each word least significant byte first.
const std::vector<uint8_t> K51_BOOT_BYTES = {
    0x08, 0x00,                                     // bus width
    0xf8, 0x10, 0x00, 0x00,                         // STRB0
    0x01, 0x00, 0x00, 0x00, 0x02, 0x98, 0x80, 0x00, // dummy block: 1 word at the entry
    0x00, 0x00, 0x00, 0x00,                         //   its 0
    0x02, 0x00, 0x00, 0x00, 0x02, 0x98, 0x80, 0x00, // .text
    0x00, 0x00, 0x80, 0x0c, 0x02, 0x98, 0x80, 0x61,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x9c, 0x80, 0x00, // .data
    0x78, 0x56, 0x34, 0x12,
    0x00, 0x00, 0x00, 0x00,                         // end
};

const std::vector<uint8_t> K52_BOOT_BYTES = {
    0x08, 0x00, 0x00, 0x00,                         // bus width
    0xf8, 0x00, 0x00, 0x00,                         // IOSTRB
    0xf8, 0x10, 0x00, 0x00,                         // STRB0
    0xf8, 0x10, 0x00, 0x00,                         // STRB1
    0x01, 0x00, 0x00, 0x00, 0x02, 0x98, 0x80, 0x00, // dummy block
    0x00, 0xf8, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x98, 0x80, 0x00, // .text
    0x00, 0xf8, 0x10, 0x00,
    0x00, 0x00, 0x80, 0x0c, 0x02, 0x98, 0x80, 0x61,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, // .data
    0x64, 0xf8, 0x10, 0x00,
    0x78, 0x56, 0x34, 0x12,
    0x00, 0x00, 0x00, 0x00,                         // end
};

constexpr uint32_t PC_WORD = vboard::kContextAddress + CTXT_PC;

std::vector<uint8_t> bytes_of(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class HexFile : public LinkTest {
protected:
    fs::path root;

    void SetUp() override
    {
        LinkTest::SetUp();
        root = test_files::make_temp_folder("kav5-hex-");
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        fs::remove_all(root);
        LinkTest::TearDown();
    }

    // A board of the kind, TARGET to match, fresh link settings; with its
    // kernel resident and the link sized, or without a kernel.
    void board_kind(vboard::BoardKind kind, bool kernel)
    {
        TARGET = kind == vboard::BoardKind::K52 ? 1 : 0;
        wire.board = vboard::make_board(kind);
        reset_link();
        DEBUG_CTXT = vboard::kContextAddress;
        if (kernel) {
            vboard::start_kernel(*wire.board);
            size_link(false); // as the link start-up leaves it
        }
        clear_log();
    }

    std::string at(const std::string& name) const { return (root / name).string(); }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(root / name, std::ios::binary) << text;
        return at(name);
    }

    std::vector<uint8_t> taken() const { return vboard::byte_log(*wire.board); }
    uint32_t mem(uint32_t address) const { return vboard::peek(*wire.board, address); }
};

// ---- Boot from an image ---------------------------------------------------------

struct BootCase {
    const char* name;
    vboard::BoardKind kind;
    const char* image;
    const std::vector<uint8_t>* bytes;
    bool crlf;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class HexBoot : public HexFile, public ::testing::WithParamInterface<BootCase> {};

TEST_P(HexBoot, SendsTheStreamAndTheBoardRunsTheProgram)
{
    const BootCase& c = GetParam();
    board_kind(c.kind, false);
    vboard::poke(board(), 0x809804, 0xCAFE); // not in the image: stays
    std::string text = c.crlf ? with_crlf(c.image) : c.image;
    ASSERT_EQ(Load_Hex_File(write("prog.hex", text).c_str(), BOOTHEX), NO_ERR) << EXTMSG;
    EXPECT_EQ(taken(), *c.bytes);
    EXPECT_TRUE(vboard::boot_done(board()));
    EXPECT_EQ(vboard::boot_entry(board()), 0x809802u);
    EXPECT_EQ(mem(0x809802), 0x0c800000u);
    EXPECT_EQ(mem(0x809803), 0x61809802u);
    EXPECT_EQ(mem(c.kind == vboard::BoardKind::K51 ? 0x809c00 : 0x000100), 0x12345678u);
    EXPECT_EQ(mem(0x809804), 0xCAFEu);
    EXPECT_FALSE(board().kernel_running); // the program runs, no kernel answers
    EXPECT_EQ(HALT_CPU(), RECV_ERR);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HexBoot,
    ::testing::Values(BootCase{"K51", vboard::BoardKind::K51, K51_IMAGE, &K51_BOOT_BYTES, false},
                      BootCase{"K52", vboard::BoardKind::K52, K52_IMAGE, &K52_BOOT_BYTES, false},
                      BootCase{"K51crlf", vboard::BoardKind::K51, K51_IMAGE, &K51_BOOT_BYTES, true},
                      BootCase{"K52crlf", vboard::BoardKind::K52, K52_IMAGE, &K52_BOOT_BYTES, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole kernel's area in the image: the kernel starts in nibble mode
// and answers a halt at once.
TEST_F(HexFile, BootOfAKernelImageStartsTheKernel)
{
    board_kind(vboard::BoardKind::K51, false);
    std::string text = "FILE2HEX\n0x8  \n0x10f8  \n1\n0x809f00\n0\n256\n0x809f00  Start Address '.kernel'\n";
    for (int i = 0; i < 256; ++i)
        text += "0x00000007  \n";
    text += "0\n";
    ASSERT_EQ(Load_Hex_File(write("k5x.hex", text).c_str(), BOOTHEX), NO_ERR);
    EXPECT_TRUE(board().kernel_running);
    EXPECT_EQ(get_buswidth(), NO_ERR);
    EXPECT_EQ(WSCOUNT, 7u); // nibble replies
    EXPECT_EQ(HALT_CPU(), NO_ERR);
}

// The whole boot is one claim of the port: no other program's words can
// come between its words.
TEST_F(HexFile, BootHoldsTheGuardForTheWholeStream)
{
    board_kind(vboard::BoardKind::K51, false);
    guard_on();
    ASSERT_EQ(Load_Hex_File(write("prog.hex", K51_IMAGE).c_str(), BOOTHEX), NO_ERR);
    EXPECT_EQ(wire.claims, 1);
    EXPECT_EQ(wire.depth, 0);
    EXPECT_TRUE(vboard::boot_done(board()));
}

TEST_F(HexFile, BootReportsAFailedResetTestAndSendsNothing)
{
    board_kind(vboard::BoardKind::K51, false);
    faults().hpack_low_in_reset = true;
    EXPECT_EQ(Load_Hex_File(write("prog.hex", K51_IMAGE).c_str(), BOOTHEX), EXT_MSG_ERR);
    EXPECT_NE(std::string(EXTMSG).find(">>>> HPACK (ERROR pin) did not go high during reset"),
              std::string::npos);
    EXPECT_TRUE(taken().empty());
}

TEST_F(HexFile, BootEndsWithTheCodeOfAFailedSend)
{
    board_kind(vboard::BoardKind::K52, false);
    faults().dead_after_words = 3; // width, IOSTRB, STRB0
    EXPECT_EQ(Load_Hex_File(write("prog.hex", K52_IMAGE).c_str(), BOOTHEX), XMIT_ERR);
    EXPECT_EQ(taken().size(), 12u);
}

// Images longer than 10000 lines boot whole.
TEST_F(HexFile, BootSendsALongImageWhole)
{
    board_kind(vboard::BoardKind::K51, false);
    std::string text = "FILE2HEX\n8\n0x10f8\n1\n0x200\n0\n12000\n0x200\n";
    for (uint32_t i = 0; i < 12000; ++i)
        text += std::to_string(i + 1) + "  \n";
    text += "0  Terminate Load\n";
    ASSERT_EQ(Load_Hex_File(write("big.hex", text).c_str(), BOOTHEX), NO_ERR);
    EXPECT_EQ(taken().size(), 2 + 4 * (1 + 3 + 2 + 12000 + 1u));
    EXPECT_EQ(mem(0x200 + 11999), 12000u);
    EXPECT_TRUE(vboard::boot_done(board()));
}

// ---- Smart load -----------------------------------------------------------------

struct LoadCase {
    const char* name;
    vboard::BoardKind kind;
    const char* image;
    uint32_t data_address; // where ".data" goes
    TASK task;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class HexLoad : public HexFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HexLoad, SendsOneMemoryWritePerBlockThenThePc)
{
    const LoadCase& c = GetParam();
    board_kind(c.kind, true);
    vboard::byte_log_clear(board());
    current_seg = 0;
    ASSERT_EQ(Load_Hex_File(write("prog.hex", c.image).c_str(), c.task), NO_ERR);
    EXPECT_EQ(taken(), bytes_of({1, 1, 0x809802, 1, 0,                       // dummy block
                                 1, 2, 0x809802, 1, 0x0c800000, 0x61809802, // .text
                                 1, 1, c.data_address, 1, 0x12345678,       // .data
                                 1, 1, PC_WORD, 1, 0x809802}));             // the PC
    EXPECT_EQ(ENTRY, 0x809802u);
    EXPECT_EQ(PC_Appli, 0x809802u);
    EXPECT_EQ(SEG[0].offs, 0x809802);
    EXPECT_EQ(mem(PC_WORD), 0x809802u);
    EXPECT_EQ(mem(0x809803), 0x61809802u);
    EXPECT_EQ(mem(c.data_address), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HexLoad,
    ::testing::Values(LoadCase{"K51", vboard::BoardKind::K51, K51_IMAGE, 0x809c00, LOADHEX},
                      LoadCase{"K52", vboard::BoardKind::K52, K52_IMAGE, 0x000100, LOADHEX},
                      LoadCase{"K51load", vboard::BoardKind::K51, K51_IMAGE, 0x809c00, LOAD}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines without a word after the terminator (blank ones, a note) are no
// part of the stream: the image loads and boots whole.
TEST_F(HexFile, LinesWithoutWordsAfterTheEndChangeNothing)
{
    const std::string image = write("noted.hex", std::string(K51_IMAGE) + "\n  \r\nsaved by hand\n");
    board_kind(vboard::BoardKind::K51, true);
    ASSERT_EQ(Load_Hex_File(image.c_str(), LOADHEX), NO_ERR);
    EXPECT_EQ(mem(0x809c00), 0x12345678u);
    board_kind(vboard::BoardKind::K51, false);
    ASSERT_EQ(Load_Hex_File(image.c_str(), BOOTHEX), NO_ERR);
    EXPECT_EQ(taken(), K51_BOOT_BYTES);
}

// Every block of an image loads, however many there are; each block is one
// guarded transaction.
TEST_F(HexFile, SmartLoadTakesEveryBlock)
{
    board_kind(vboard::BoardKind::K51, true);
    guard_on();
    std::string text = "FILE2HEX\n8\n0x10f8\n1\n0x809802\n0\n";
    for (int b = 0; b < 20; ++b)
        text += "1  Section Size\n" + std::to_string(0x809900 + b) + "\n" + std::to_string(b + 100) + "\n";
    text += "0\n";
    ASSERT_EQ(Load_Hex_File(write("many.hex", text).c_str(), LOADHEX), NO_ERR);
    for (int b = 0; b < 20; ++b)
        EXPECT_EQ(mem(0x809900 + b), static_cast<uint32_t>(b + 100)) << b;
    EXPECT_EQ(wire.claims, 21 + 1); // 21 blocks and the PC write
    EXPECT_EQ(wire.max_depth, 1);
}

TEST_F(HexFile, SmartLoadTakesABlockOfTheLimit)
{
    board_kind(vboard::BoardKind::K51, true);
    std::string text = "FILE2HEX\n8\n0x10f8\n10000\n0x1000\n";
    for (int i = 0; i < 10000; ++i)
        text += "0x00000003  \n";
    text += "0\n";
    ASSERT_EQ(Load_Hex_File(write("limit.hex", text).c_str(), LOADHEX), NO_ERR);
    EXPECT_EQ(mem(0x1000 + 9999), 3u);
    EXPECT_EQ(ENTRY, 0x1000u);
}

// A block longer than one memory write takes goes in pieces of 10000 words:
// every image that a conversion writes loads.
TEST_F(HexFile, SmartLoadSendsALongBlockInPieces)
{
    board_kind(vboard::BoardKind::K51, true);
    guard_on();
    std::string text = "FILE2HEX\n8\n0x10f8\n10001\n0x1000\n";
    for (uint32_t i = 0; i < 10001; ++i)
        text += std::to_string(i + 7) + "  \n";
    text += "0\n";
    vboard::byte_log_clear(board());
    ASSERT_EQ(Load_Hex_File(write("long.hex", text).c_str(), LOADHEX), NO_ERR);
    const std::vector<uint8_t> bytes = taken();
    ASSERT_EQ(bytes.size(), 4 * (4 + 10000 + 4 + 1 + 5u));
    const auto word_at = [&](std::size_t k) {
        return uint32_t(bytes[4 * k]) | uint32_t(bytes[4 * k + 1]) << 8 | uint32_t(bytes[4 * k + 2]) << 16 |
               uint32_t(bytes[4 * k + 3]) << 24;
    };
    EXPECT_EQ(word_at(1), 10000u);
    EXPECT_EQ(word_at(2), 0x1000u);
    EXPECT_EQ(word_at(4 + 10000 + 1), 1u);
    EXPECT_EQ(word_at(4 + 10000 + 2), 0x1000u + 10000);
    EXPECT_EQ(mem(0x1000), 7u);
    EXPECT_EQ(mem(0x1000 + 9999), 10006u);
    EXPECT_EQ(mem(0x1000 + 10000), 10007u);
    EXPECT_EQ(ENTRY, 0x1000u);
    EXPECT_EQ(wire.claims, 2 + 1); // each piece a transaction, then the PC
}

TEST_F(HexFile, SmartLoadStopsAtAFailedSend)
{
    board_kind(vboard::BoardKind::K51, true);
    vboard::byte_log_clear(board());
    link_test::die_after(board(), 5 + 4 + 1); // dummy block, .text header, one data word
    EXPECT_EQ(Load_Hex_File(write("prog.hex", K51_IMAGE).c_str(), LOADHEX), XMIT_ERR);
    EXPECT_EQ(taken().size(), 4 * 10u); // nothing after the failure
}

// ---- Refusals: nothing reaches the port -------------------------------------------

struct RefusalCase {
    const char* name;
    vboard::BoardKind kind;
    TASK task;
    std::string image;
    MSGS code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HexRefusal : public HexFile, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HexRefusal, ReturnsItsCodeWithNothingSent)
{
    const RefusalCase& c = GetParam();
    board_kind(c.kind, true);
    vboard::byte_log_clear(board());
    const uint32_t entry = ENTRY = 0x4242;
    EXPECT_EQ(Load_Hex_File(write("bad.hex", c.image).c_str(), c.task), c.code);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(ENTRY, entry);
}

std::string k51_block(const std::string& size_line, int words)
{
    std::string text = "FILE2HEX\n8\n0x10f8\n" + size_line + "\n0x1000\n";
    for (int i = 0; i < words; ++i)
        text += "1\n";
    return text + "0\n";
}

// The K51 image with a block of size 0 before its sections, as one made from
// a COFF file with an empty section once was.
const std::string kBlocksEndEarly =
    std::string(K51_IMAGE).insert(std::string(K51_IMAGE).find("0x00000002  Section Size"),
                                  "0x00000000  Section Size\n0x00809b00  Start Address '        '\n");

// The image cut `keep` characters into the line that begins with `line`.
std::string cut_after(const std::string& image, const std::string& line, std::size_t keep)
{
    return image.substr(0, image.rfind(line) + keep);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HexRefusal,
    ::testing::Values(
        RefusalCase{"TitleWithTrailingBlank", vboard::BoardKind::K51, BOOTHEX,
                    std::string("FILE2HEX \n") + (K51_IMAGE + 9), OPEN_ERR},
        RefusalCase{"EmptyFile", vboard::BoardKind::K51, LOADHEX, "", OPEN_ERR},
        RefusalCase{"K51ImageOnK52Boot", vboard::BoardKind::K52, BOOTHEX, K51_IMAGE, OPEN_ERR},
        RefusalCase{"K51ImageOnK52Load", vboard::BoardKind::K52, LOADHEX, K51_IMAGE, OPEN_ERR},
        RefusalCase{"K52ImageOnK51Boot", vboard::BoardKind::K51, BOOTHEX, K52_IMAGE, OPEN_ERR},
        // The K51 boot loader's own words, as a list-file or COFF boot refuses them.
        RefusalCase{"BootReachingTheBootLoader", vboard::BoardKind::K51, BOOTHEX,
                    "FILE2HEX\n8\n0x10f8\n1\n0x200\n0\n2\n0x8097ff\n1\n2\n0\n", BOOT_RNG},
        RefusalCase{"BootOfItsSecondWord", vboard::BoardKind::K51, BOOTHEX,
                    "FILE2HEX\n8\n0x10f8\n1\n0x200\n0\n1\n0x809801\n1\n0\n", BOOT_RNG},
        RefusalCase{"BootWithTheEntryThere", vboard::BoardKind::K51, BOOTHEX,
                    "FILE2HEX\n8\n0x10f8\n1\n0x809800\n0\n0\n", BOOT_RNG},
        RefusalCase{"NoNumber", vboard::BoardKind::K51, LOADHEX, k51_block("size", 1), OPEN_ERR},
        RefusalCase{"EmptyLine", vboard::BoardKind::K51, BOOTHEX, k51_block("", 1), OPEN_ERR},
        RefusalCase{"HexWithoutDigits", vboard::BoardKind::K51, LOADHEX, k51_block("0x", 1), OPEN_ERR},
        RefusalCase{"BadOctal", vboard::BoardKind::K51, LOADHEX, k51_block("08", 1), OPEN_ERR},
        RefusalCase{"TrailingGarbage", vboard::BoardKind::K51, BOOTHEX, k51_block("1x", 1), OPEN_ERR},
        RefusalCase{"Negative", vboard::BoardKind::K51, BOOTHEX, k51_block("-1", 1), OPEN_ERR},
        RefusalCase{"Over32Bits", vboard::BoardKind::K51, BOOTHEX, k51_block("0x100000001", 1), OPEN_ERR},
        RefusalCase{"NoTerminator", vboard::BoardKind::K51, BOOTHEX,
                    std::string(K51_IMAGE).substr(0, std::string(K51_IMAGE).rfind("0x00000000")), OPEN_ERR},
        // Cut inside a size line: "0x0" of the last block's size, or of
        // the terminator, is no end of the image.
        RefusalCase{"CutInsideASizeLine", vboard::BoardKind::K51, LOADHEX,
                    cut_after(K51_IMAGE, "0x00000001  Section Size", 3), OPEN_ERR},
        RefusalCase{"BootCutInsideASizeLine", vboard::BoardKind::K51, BOOTHEX,
                    cut_after(K51_IMAGE, "0x00000001  Section Size", 3), OPEN_ERR},
        RefusalCase{"CutInsideTheTerminator", vboard::BoardKind::K52, LOADHEX,
                    cut_after(K52_IMAGE, "0x00000000  Terminate Load", 6), OPEN_ERR},
        RefusalCase{"ShortBlock", vboard::BoardKind::K52, LOADHEX,
                    "FILE2HEX_K52\n8\n0xf8\n0x10f8\n0x10f8\n3\n0x100\n0x10f864\n1\n2\n", OPEN_ERR},
        // A block of size 0 (an empty section) ends the blocks, and the
        // words after it would never reach the board.
        RefusalCase{"WordsAfterTheEndLoad", vboard::BoardKind::K51, LOADHEX, kBlocksEndEarly, OPEN_ERR},
        RefusalCase{"WordsAfterTheEndBoot", vboard::BoardKind::K51, BOOTHEX, kBlocksEndEarly, OPEN_ERR},
        RefusalCase{"WordAfterTheTerminator", vboard::BoardKind::K52, LOADHEX,
                    std::string(K52_IMAGE) + "0x12345678  \n", OPEN_ERR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexFile, MissingImageCannotBeOpened)
{
    board_kind(vboard::BoardKind::K51, true);
    EXPECT_EQ(Load_Hex_File(at("none.hex").c_str(), LOADHEX), FATAL_OPEN);
    EXPECT_EQ(Load_Hex_File(at("none.hex").c_str(), BOOTHEX), FATAL_OPEN);
    EXPECT_TRUE(writes().empty());
}

// Numbers in every base-prefix form, blanks before them and tabs after.
TEST_F(HexFile, NumbersInAnyBase)
{
    board_kind(vboard::BoardKind::K51, true);
    const char* text = "FILE2HEX\r\n010\n4344\n 1\n  0X809802\tentry\n0\n2\n017600000\n4294967295\n0xAbC\n0\n";
    ASSERT_EQ(Load_Hex_File(write("bases.hex", text).c_str(), LOADHEX), NO_ERR);
    EXPECT_EQ(ENTRY, 0x809802u);
    EXPECT_EQ(mem(0x3F0000), 0xFFFFFFFFu);
    EXPECT_EQ(mem(0x3F0001), 0xABCu);
}

// ---- Memory saves ------------------------------------------------------------------

TEST_F(HexFile, MemorySaveK51)
{
    board_kind(vboard::BoardKind::K51, true);
    vboard::poke(board(), 0x809802, 0x0c800000);
    vboard::poke(board(), 0x809803, 0xdeadbeef);
    vboard::poke(board(), 0x809804, 7);
    ENTRY = 0x809802;
    ASSERT_EQ(Save_Mem_HEX(at("MEMSAVE.HEX").c_str(), 0x809802, 3), NO_ERR);
    EXPECT_EQ(read_file(at("MEMSAVE.hex")),
              "FILE2HEX\n"
              "0x00000008  Bus Width\n"
              "0x000010f8  Bus Control ws=7\n"
              "0x00000001  Dummy Section size\n"
              "0x00809802  Dummy Start Address\n"
              "0x00000000  Dummy Data\n"
              "0x00000003  Section Size\n"
              "0x00809802  Section start MEM2HEX\n"
              "0x0c800000  \n"
              "0xdeadbeef  \n"
              "0x00000007  \n"
              "0x00000000  Terminate Load\n");
    EXPECT_FALSE(fs::exists(root / "MEMSAVE.HEX"));
}

TEST_F(HexFile, MemorySaveK52)
{
    board_kind(vboard::BoardKind::K52, true);
    vboard::poke(board(), 0x100, 0xabcd);
    vboard::poke(board(), 0x101, 0xffffffff);
    ENTRY = 0x809802;
    ASSERT_EQ(Save_Mem_HEX(at("ext").c_str(), 0x100, 2), NO_ERR);
    EXPECT_EQ(read_file(at("ext.hex")),
              "FILE2HEX_K52\n"
              "0x00000008  Bus Width\n"
              "0x000000f8  IOSTRB\n"
              "0x000010f8  STRB0\n"
              "0x000010f8  STRB1\n"
              "0x00000001  Dummy Section size\n"
              "0x00809802  Dummy Start Address\n"
              "0x0010f800  Dummy STRBx ctrl\n"
              "0x00000000  Dummy Data\n"
              "0x00000002  Section Size\n"
              "0x00000100  Section start MEM2HEX\n"
              "0x0010f864  STRBx ctrl\n"
              "0x0000abcd  \n"
              "0xffffffff  \n"
              "0x00000000  Terminate Load\n");
}

TEST_F(HexFile, MemorySaveOfNoWordsAndItsName)
{
    board_kind(vboard::BoardKind::K51, true);
    fs::create_directories(root / "dir.x");
    write("dir.x/t.hex", "old");
    ASSERT_EQ(Save_Mem_HEX(at("dir.x/T.BIN").c_str(), 0x809800, 0), NO_ERR);
    // The old image of that name in another case is replaced, its name kept.
    EXPECT_EQ(read_file(at("dir.x/t.hex")),
              "FILE2HEX\n"
              "0x00000008  Bus Width\n"
              "0x000010f8  Bus Control ws=7\n"
              "0x00000001  Dummy Section size\n"
              "0x00000000  Dummy Start Address\n"
              "0x00000000  Dummy Data\n"
              "0x00000000  Terminate Load\n"); // no block: its size 0 would end the image
    EXPECT_FALSE(fs::exists(root / "dir.x/T.hex"));
    EXPECT_EQ(Load_Hex_File(at("dir.x/t.hex").c_str(), LOADHEX), NO_ERR);
}

// A save that cannot finish leaves no image behind, and an old image as
// it was.
TEST_F(HexFile, FailedMemorySaveLeavesNoImage)
{
    board_kind(vboard::BoardKind::K51, true);
    write("old.hex", "old image");
    link_test::die_after(board(), 4 + 1 + 4); // the first read, the header of the second
    EXPECT_EQ(Save_Mem_HEX(at("old.hex").c_str(), 0x809800, 3), RECV_ERR);
    EXPECT_EQ(read_file(at("old.hex")), "old image");
    board_kind(vboard::BoardKind::K51, true);
    link_test::die_after(board(), 4 + 1 + 4);
    EXPECT_EQ(Save_Mem_HEX(at("cut.hex").c_str(), 0x809800, 3), RECV_ERR);
    EXPECT_FALSE(fs::exists(root / "cut.hex"));

    EXPECT_EQ(Save_Mem_HEX(at("port.hex").c_str(), 0xF00000, 1), HOST_PORT);
    EXPECT_FALSE(fs::exists(root / "port.hex"));

    EXPECT_EQ(Save_Mem_HEX(at("no/such/dir/x.hex").c_str(), 0x809800, 1), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR),
                 "FILE/KAV/COFF/MEM to HEX convert failed: No such file or directory");
}

// MEM2HEX onto a full disk fails with its message and the reason, and
// keeps the old image; so does a save killed halfway, and neither leaves a
// file of its own.
TEST_F(HexFile, MemorySaveOntoAFullDiskKeepsTheOldImage)
{
    board_kind(vboard::BoardKind::K51, true);
    write("OLDIMG.hex", "old image");
    const auto save = [&] { return int(Save_File(at("OLDIMG").c_str(), 0x809800, 2048, MEM2HEX)); };
    EXPECT_EQ(full_disk::text_of_limited(4096, [&] { return std::string(Error_Strg(save())); }),
              "FILE/KAV/COFF/MEM to HEX convert failed: File too large");
    EXPECT_EQ(read_file(at("OLDIMG.hex")), "old image");
    EXPECT_EQ(full_disk::run_limited(4096, save, true), 128 + SIGXFSZ);
    EXPECT_EQ(read_file(at("OLDIMG.hex")), "old image");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// A memory save loads back into the same words on another board.
TEST_F(HexFile, MemorySaveLoadsBack)
{
    board_kind(vboard::BoardKind::K52, true);
    for (uint32_t i = 0; i < 40; ++i)
        vboard::poke(board(), 0x809c00 + i, i * 0x01010101u);
    ENTRY = 0x809c00;
    ASSERT_EQ(Save_Mem_HEX(at("round.hex").c_str(), 0x809c00, 40), NO_ERR);
    board_kind(vboard::BoardKind::K52, true);
    ASSERT_EQ(Load_Hex_File(at("round.hex").c_str(), LOADHEX), NO_ERR);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(mem(0x809c00 + i), i * 0x01010101u) << i;
}

// ---- The word sink -----------------------------------------------------------------

TEST_F(HexFile, SinkWritesMemoryOrSendsToTheBootLoader)
{
    board_kind(vboard::BoardKind::K51, true);
    ASSERT_EQ(data2target(0x1234, 0x809900, LOAD, "ignored", nullptr), NO_ERR);
    EXPECT_EQ(mem(0x809900), 0x1234u);

    struct Case { int target; uint32_t address; MSGS code; };
    const Case cases[] = {
        {0, 0x809800, BOOT_RNG}, {0, 0x809801, BOOT_RNG}, {0, 0x809802, NO_ERR},
        {0, 0x7FF, NO_ERR},      {1, 0x809800, NO_ERR},   {1, 0x809801, NO_ERR},
    };
    for (const Case& c : cases) {
        board_kind(c.target ? vboard::BoardKind::K52 : vboard::BoardKind::K51, false);
        ASSERT_EQ(KAV_reset(), EXT_MSG_OK);
        vboard::byte_log_clear(board());
        EXPECT_EQ(data2target(0xA1B2C3D4, c.address, BOOT, "", nullptr), c.code) << c.address;
        EXPECT_EQ(taken(), c.code == NO_ERR ? bytes_of({0xA1B2C3D4}) : std::vector<uint8_t>{});
    }
}

TEST_F(HexFile, SinkWritesImageLinesAndCoffBytes)
{
    board_kind(vboard::BoardKind::K51, true);
    {
        platform::File out(std::fopen(at("lines.hex").c_str(), "w"));
        EXPECT_EQ(data2target(0xABCD, 0x809800, FILE2HEX, "Start Address '.text'", out.get()), NO_ERR);
        EXPECT_EQ(data2target(1, 0, FILE2HEX, "", out.get()), NO_ERR);
        EXPECT_EQ(data2target(2, 0, FILE2HEX, "100%s %d", out.get()), NO_ERR);
    }
    EXPECT_EQ(read_file(at("lines.hex")),
              "0x0000abcd  Start Address '.text'\n0x00000001  \n0x00000002  100%s %d\n");
    {
        platform::File out(std::fopen(at("words.bin").c_str(), "wb"));
        EXPECT_EQ(data2target(0x11223344, 0, KAV2COFF, "x", out.get()), NO_ERR);
    }
    EXPECT_EQ(read_file(at("words.bin")), std::string("\x44\x33\x22\x11", 4));
    EXPECT_TRUE(writes().empty());
}

TEST_F(HexFile, SinkDropsOrRefusesTheOtherTasks)
{
    board_kind(vboard::BoardKind::K51, true);
    EXPECT_EQ(data2target(1, 0x809900, SLOAD, "", nullptr), NO_ERR);
    for (TASK task : {BOOTHEX, LOADHEX, MEM2COFF, MEM2HEX, static_cast<TASK>(9)})
        EXPECT_EQ(data2target(1, 0x809900, task, "", nullptr), UNKN_ERR) << task;
    EXPECT_EQ(data2target(1, 0, FILE2HEX, "", nullptr), UNKN_ERR);
    EXPECT_EQ(data2target(1, 0, KAV2COFF, "", nullptr), UNKN_ERR);
    EXPECT_TRUE(writes().empty());
}

TEST_F(HexFile, SinkReportsAFailedWrite)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    platform::File out(full);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(data2target(1, 0, FILE2HEX, "x", full), FILE_HEX);
    EXPECT_EQ(data2target(1, 0, KAV2COFF, "x", full), KAV_COFF);
}

} // namespace
