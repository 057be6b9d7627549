// The COFF reader and writer: hand-built files of every header size and
// version load the same words, symbols and source-line rows; every error of
// the reader; truncated and corrupted files; list files and memory blocks
// written as COFF files and read back.
#include "COMMON/coff.h"
#include "COMMON/hexfile.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "platform/portio.h"
#include "vboard/hll_program.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include "file_text.h"
#include "support/coff_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

using namespace common;
using namespace coff_fixture;
namespace fs = std::filesystem;

using test_files::read_file;

namespace {

struct Row {
    std::string name;
    int32_t value;
    int numt;
    int symt;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.name << " 0x" << std::hex << r.value << std::dec << " " << r.numt << " " << r.symt;
}

std::vector<Row> symbol_rows(int from = 0)
{
    std::vector<Row> rows;
    for (int i = from; i < last_ref; ++i)
        rows.push_back({SYM[i].sptr, SYM[i].value, SYM[i].numt, SYM[i].symt});
    return rows;
}

std::vector<std::pair<uint32_t, uint16_t>> hll_rows()
{
    std::vector<std::pair<uint32_t, uint16_t>> rows;
    for (int i = 1; i <= lastHLL; ++i)
        rows.emplace_back(HLL[i].DSP_addr, HLL[i].HLL_line);
    return rows;
}

class CoffTest : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<vboard::Board> board;

    void SetUp() override
    {
        dir = test_files::make_temp_folder("coff_test_");
        ASSERT_FALSE(dir.empty());
        reset_common();
    }

    void TearDown() override
    {
        platform::reset_portio();
        fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Files are removed before they are written again: rewriting one in
    // place makes some file systems flush it to disk on close.
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        fs::remove(path(name));
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path(name);
    }

    std::string write_text(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    static Bytes slurp_bytes(const std::string& file)
    {
        const std::string s = read_file(file);
        return Bytes(s.begin(), s.end());
    }

    // A board with its kernel resident on the printer port.
    vboard::Board& attach_board(vboard::BoardKind kind = vboard::BoardKind::K51)
    {
        board = vboard::make_board(kind);
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        TARGET = kind == vboard::BoardKind::K52 ? 1 : 0;
        DEBUG_CTXT = vboard::kContextAddress;
        BW_force = 4; // size the link for replies, as the start-up does
        EXPECT_EQ(get_buswidth(), NO_ERR);
        EXPECT_EQ(set_buswidth(), NO_ERR);
        BW_force = -1;
        return *board;
    }
};

// The image the sample program converts into on the K51 board.
const char* const kSampleImage =
    "FILE2HEX\n"
    "0x00000008  Bus Width\n"
    "0x000010f8  Bus Control ws=7\n"
    "0x00000001  Dummy Section Size\n"
    "0x00809900  Dummy Start Address\n"
    "0x00000000  Dummy Data\n"
    "0x00000004  Section Size\n"
    "0x00809900  Start Address '   .text'\n"
    "0x11111111  \n"
    "0x22222222  \n"
    "0x33333333  \n"
    "0x44444444  \n"
    "0x00000002  Section Size\n"
    "0x00809a00  Start Address '.cinit->.bss -CR model\n"
    "0x0000aaaa  \n"
    "0x0000bbbb  \n"
    "0x00000001  Section Size\n"
    "0x00809a02  Start Address '.cinit->.bss -CR model\n"
    "0x0000cccc  \n"
    "0x00000000  Terminate Load\n"; // the empty ".data" makes no block

const std::vector<Row> kSampleSymbols = {
    {"_main", 0x809900, 1, 2},
    {"_sub", 0x809903, 1, 2},
    {">> End HLL functions <<", 0, 1, 1},
    {"_main:prog.c", 0x809900, 1, 2},
    {"_sub:prog.c", 0x809903, 1, 2},
    {"_count:prog.c", 0x809A00, 1, 2},
    {"_gain:prog.c", 0x809A01, 2, 2},
    {"loop:prog.c", 0x809902, 1, 2},
    {"_ext:prog.c", 0x1234, 1, 2},
};

// Function rows name the row of the plain name (0 and 1 here), then the
// function's address with its first line; line rows add that first line.
const std::vector<std::pair<uint32_t, uint16_t>> kSampleHll = {
    {0, 0}, {0x809900, 10}, {0x809900, 11}, {0x809901, 12},
    {1, 0}, {0x809903, 20}, {0x809903, 23},
};

TEST_F(CoffTest, EveryHeaderSizeAndVersionLoadsTheSameProgram)
{
    for (int version : {-1, 0, 1, 2, 5}) {
        SCOPED_TRACE(version);
        reset_symbols();
        reset_coff();
        const std::string file = write("prog.out", build(sample(version)));
        ASSERT_EQ(LOADCOFF(file.c_str(), FILE2HEX), NO_ERR);
        EXPECT_EQ(read_file(path("prog.hex")), kSampleImage);
        EXPECT_EQ(symbol_rows(), kSampleSymbols);
        EXPECT_EQ(hll_rows(), kSampleHll);
        EXPECT_EQ(CoffVer, version < 0 ? 0 : version);
        EXPECT_EQ(COFF_OS, DOS_OS);
        EXPECT_EQ(ENTRY, 0x809900u);
        EXPECT_EQ(DASM_file, file);
        EXPECT_EQ(HLL_file, "prog.c"); // the last file symbol met
    }
}

TEST_F(CoffTest, LoadWritesTheWordsAndTheProgramCounter)
{
    vboard::Board& b = attach_board();
    vboard::poke(b, 0x809A03, 0x5A5A);
    const std::string file = write("prog.out", build(sample(2)));
    ASSERT_EQ(LOADCOFF(file.c_str(), LOAD), NO_ERR);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0x809900, 0x11111111}, {0x809901, 0x22222222}, {0x809902, 0x33333333},
        {0x809903, 0x44444444}, {0x809A00, 0xAAAA}, {0x809A01, 0xBBBB},
        {0x809A02, 0xCCCC}, {0x809A03, 0x5A5A}, // the records' own words only
    };
    for (auto [address, word] : words)
        EXPECT_EQ(vboard::peek(b, address), word) << std::hex << address;
    EXPECT_EQ(vboard::peek(b, vboard::kContextAddress + CTXT_PC), 0x809900u);
    EXPECT_EQ(PC_Appli, 0x809900u);
    EXPECT_EQ(symbol_rows(), kSampleSymbols);
}

TEST_F(CoffTest, SymbolLoadAndK52ImageKeepTheSameRows)
{
    const std::string file = write("prog.out", build(sample()));
    ASSERT_EQ(LOADCOFF(file.c_str(), SLOAD), NO_ERR);
    EXPECT_EQ(symbol_rows(), kSampleSymbols);
    EXPECT_FALSE(fs::exists(path("prog.hex")));

    // The K52 image carries the strobe word after every start address.
    reset_symbols();
    TARGET = 1;
    ASSERT_EQ(LOADCOFF(file.c_str(), FILE2HEX), NO_ERR);
    const std::string image = read_file(path("prog.hex"));
    EXPECT_EQ(image.substr(0, image.find("0x00000004  Section Size")),
              "FILE2HEX_K52\n"
              "0x00000008  Bus Width\n"
              "0x000000f8  IOSTRB\n"
              "0x000010f8  STRB0\n"
              "0x000010f8  STRB1\n"
              "0x00000001  Dummy Section size\n"
              "0x00809900  Dummy Start Address\n"
              "0x0010f800  Dummy STRBx ctrl\n"
              "0x00000000  Dummy Data\n");
    EXPECT_NE(image.find("0x00809900  Start Address '   .text'\n0x0010f800  STRBx ctrl\n0x11111111"),
              std::string::npos);
    EXPECT_NE(image.find("0x00809a02  Start Address '.cinit->.bss -CR model\n0x0010f800  STRBx ctrl\n"),
              std::string::npos);
}

TEST_F(CoffTest, BootStreamsTheProgramAndReportsAFailedSend)
{
    const std::string file = write("prog.out", build(sample()));
    for (auto kind : {vboard::BoardKind::K51, vboard::BoardKind::K52}) {
        SCOPED_TRACE(int(kind));
        vboard::Board& b = attach_board(kind);
        ASSERT_EQ(LOADCOFF(file.c_str(), BOOT), NO_ERR);
        EXPECT_TRUE(vboard::boot_done(b));
        EXPECT_EQ(vboard::boot_entry(b), 0x809900u);
        // Each ".cinit" record went out as a block of its own.
        const std::vector<std::pair<uint32_t, uint32_t>> words = {
            {0x809900, 0x11111111}, {0x809903, 0x44444444}, {0x809A00, 0xAAAA},
            {0x809A01, 0xBBBB}, {0x809A02, 0xCCCC}, {0x809A03, 0},
        };
        for (auto [address, word] : words)
            EXPECT_EQ(vboard::peek(b, address), word) << std::hex << address;
    }
    // The K51 boot sends the bus width as the bytes 8 and 0, then 4 bytes
    // for each further word of the image.
    vboard::Board& b = attach_board();
    ASSERT_EQ(LOADCOFF(file.c_str(), BOOT), NO_ERR);
    const uint64_t image_words = 19;
    EXPECT_EQ(b.boot_bytes, 2 + 4 * (image_words - 1));

    attach_board();
    vboard::faults(*board).hpack_stuck_high = true;
    EXPECT_NE(LOADCOFF(file.c_str(), BOOT), NO_ERR);
}

// A board that fails the reset test is not booted: the boot reports the
// diagnosis as the list-file and image boots do, and sends nothing.
TEST_F(CoffTest, BootReportsAFailedResetTestAndSendsNothing)
{
    const std::string file = write("prog.out", build(sample()));
    vboard::Board& b = attach_board();
    vboard::faults(b).hpack_low_in_reset = true;
    EXPECT_EQ(LOADCOFF(file.c_str(), BOOT), EXT_MSG_ERR);
    EXPECT_NE(std::string(EXTMSG).find(">>>> HPACK (ERROR pin) did not go high during reset"),
              std::string::npos);
    EXPECT_EQ(b.boot_bytes, 0u);
}

TEST_F(CoffTest, RelocatedCinitIsPlainDataForBss)
{
    Program p = sample();
    p.sections[2].nrel = 1; // a ".cinit" with relocation entries
    const std::string file = write("prog.out", build(p));
    ASSERT_EQ(LOADCOFF(file.c_str(), FILE2HEX), NO_ERR);
    EXPECT_NE(read_file(path("prog.hex"))
                  .find("0x00000008  Section Size\n"
                        "0x00809a00  Start Address '.cinit->.bss -CR model\n"
                        "0x00000002  \n0x00809a00  \n0x0000aaaa  \n"),
              std::string::npos);
}

// A section of size 0 opens no block, wherever it stands: its size 0 would
// end the stream, and the boot loader and the smart load would drop every
// section after it. Its image, the image loaded and booted, and the file
// booted itself put every word in place.
TEST_F(CoffTest, EmptySectionsMakeNoBlockWhereverTheyStand)
{
    const Section code{".text", 0x809900, 3, true, {0x11111111, 0x22222222, 0x33333333}, 0, 0, {}};
    const Section data{"data", 0x809A00, 2, true, {0x3FC00000, 0x41100000}, 0, 0, {}};
    const Section empty{".sect0", 0x809802, 0, true, {}, 0, 0, {}};
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0x809900, 0x11111111}, {0x809901, 0x22222222}, {0x809902, 0x33333333},
        {0x809A00, 0x3FC00000}, {0x809A01, 0x41100000},
    };
    const struct {
        const char* name;
        std::vector<Section> sections;
    } cases[] = {
        {"empty first", {empty, data, code}},
        {"empty between", {code, empty, data}},
        {"empty last", {data, code, empty}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.entry = 0x809900;
        p.sections = c.sections;
        const std::string file = write("prog.out", build(p));
        ASSERT_EQ(LOADCOFF(file.c_str(), FILE2HEX), NO_ERR);
        const std::string image = read_file(path("prog.hex"));
        EXPECT_EQ(image.find("0x00000000  Section Size"), std::string::npos) << image;
        EXPECT_EQ(image.find(".sect0"), std::string::npos) << image;

        const auto expect_words = [&](const vboard::Board& b, const char* how) {
            for (auto [address, word] : words)
                EXPECT_EQ(vboard::peek(b, address), word) << how << std::hex << " at 0x" << address;
        };
        attach_board();
        ASSERT_EQ(Load_Hex_File(path("prog.hex").c_str(), LOADHEX), NO_ERR);
        expect_words(*board, "image loaded");
        attach_board();
        ASSERT_EQ(Load_Hex_File(path("prog.hex").c_str(), BOOTHEX), NO_ERR);
        expect_words(*board, "image booted");
        attach_board();
        ASSERT_EQ(LOADCOFF(file.c_str(), BOOT), NO_ERR);
        expect_words(*board, "file booted");
        attach_board();
        ASSERT_EQ(LOADCOFF(file.c_str(), LOAD), NO_ERR);
        expect_words(*board, "file loaded");
    }
}

TEST_F(CoffTest, FileWithoutOptionalHeaderStartsAtItsFirstSection)
{
    Program p = sample();
    p.optional_header = false;
    // A section of size 0 before it holds no word to start at.
    p.sections.insert(p.sections.begin(), Section{"empty", 0x809800, 0, true, {}, 0, 0, {}});
    ENTRY = 0x4242;
    const std::string file = write("prog.out", build(p));
    ASSERT_EQ(LOADCOFF(file.c_str(), FILE2HEX), NO_ERR);
    EXPECT_EQ(ENTRY, 0x809900u);
    EXPECT_EQ(symbol_rows(), kSampleSymbols);
}

TEST_F(CoffTest, NoLineNumbersFlagLeavesTheTableEmpty)
{
    Program p = sample();
    p.flags = 4;
    const std::string file = write("prog.out", build(p));
    HLL[1] = {7, 7};
    lastHLL = 1;
    ASSERT_EQ(LOADCOFF(file.c_str(), SLOAD), NO_ERR);
    EXPECT_EQ(lastHLL, 0);
    std::vector<Row> expected(kSampleSymbols.begin() + 2, kSampleSymbols.end());
    EXPECT_EQ(symbol_rows(), expected);
}

// 511 rows are the most; the line entry that finds the table full ends
// the load with ACCESS_ERR, the words written before staying written.
TEST_F(CoffTest, FullLineTableEndsTheLoad)
{
    const struct {
        const char* what;
        int lines;        // line entries after the first function's three rows
        bool sub;         // then the marker of _sub, which takes two rows
        MSGS code;
    } cases[] = {
        {"511 rows", HLL_LAST - 3, false, NO_ERR},
        {"a line entry more", HLL_LAST - 2, false, ACCESS_ERR},
        {"a function's pair with one row left", HLL_LAST - 4, true, ACCESS_ERR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_symbols();
        vboard::Board& b = attach_board();
        Program p = sample();
        std::vector<Line>& lines = p.sections[0].lines;
        lines.resize(2);
        for (int i = 1; i <= c.lines; ++i)
            lines.push_back({"", 0x809900u + i, uint16_t(i + 1)});
        if (c.sub)
            lines.push_back({"_sub", 0, 0});
        const std::string file = write("prog.out", build(p));
        const uint32_t pc = vboard::peek(b, vboard::kContextAddress + CTXT_PC);
        EXPECT_EQ(LOADCOFF(file.c_str(), LOAD), c.code);
        EXPECT_EQ(lastHLL, HLL_LAST);
        EXPECT_EQ(HLL[1].DSP_addr, 0u);
        EXPECT_EQ(HLL[1].HLL_line, 0);
        EXPECT_EQ(vboard::peek(b, 0x809903), 0x44444444u); // the sections went in first
        EXPECT_EQ(vboard::peek(b, vboard::kContextAddress + CTXT_PC), c.code == NO_ERR ? 0x809900u : pc);
        EXPECT_EQ(symb_defined(">> End HLL functions <<") != 0, c.code == NO_ERR);
    }
}

// Sections may all point at one line table; however many entries it
// claims, the table is full after 511 rows and the load ends there, also
// when the entries mark functions whose names lie in the string table.
TEST_F(CoffTest, SectionsSharingOneLongLineTableEndAtTheFullTable)
{
    for (const bool unnamed : {false, true}) {
        SCOPED_TRACE(unnamed ? "functions named in the string table" : "functions");
        reset_symbols();
        Program p = sample(1);
        if (unnamed) {
            p.symbols[1].name.clear();
            p.symbols[1].string_offset = 4;
        }
        const uint32_t main = symbol_index(p, unnamed ? "" : "_main");
        p.sections[0].lines.assign(4000, Line{"", main, 0}); // markers of _main
        for (int i = 0; i < 60; ++i)
            p.sections.push_back(Section{"s" + std::to_string(i), 0, 0, false, {}, 0, 0, {}});
        Layout layout;
        Bytes bytes = build(p, &layout);
        const std::size_t table = get_u32(bytes, layout.section_headers + 28);
        for (std::size_t i = 1; i < p.sections.size(); ++i) {
            set_u32(bytes, layout.section_headers + 48 * i + 28, uint32_t(table));
            set_u32(bytes, layout.section_headers + 48 * i + 36, 4000);
        }
        const std::string file = write("shared.out", bytes);
        EXPECT_EQ(LOADCOFF(file.c_str(), SLOAD), ACCESS_ERR);
        EXPECT_EQ(lastHLL, HLL_LAST);
        EXPECT_EQ(HLL[1].DSP_addr, unnamed ? HLL_NO_SYMBOL : 0u);
        EXPECT_EQ(HLL[2].DSP_addr, 0x809900u);
        EXPECT_EQ(HLL[2].HLL_line, 10);
    }
}

TEST_F(CoffTest, FunctionRowsUseTheFunctionsOwnRowAndValue)
{
    // _sub is already in the table, so the line pass adds no row for it;
    // its rows must still name its own row and its own address.
    ASSERT_EQ(xref_add("_sub", 0x809903, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("other", 0x777, 1, 2), NO_ERR);
    Program p = sample();
    const std::string file = write("prog.out", build(p));
    ASSERT_EQ(LOADCOFF(file.c_str(), SLOAD), NO_ERR);
    const auto rows = hll_rows();
    ASSERT_EQ(rows.size(), kSampleHll.size());
    EXPECT_EQ(rows[0], (std::pair<uint32_t, uint16_t>{2, 0}));        // "_main", added at row 2
    EXPECT_EQ(rows[4], (std::pair<uint32_t, uint16_t>{0, 0}));        // "_sub" at row 0
    EXPECT_EQ(rows[5], (std::pair<uint32_t, uint16_t>{0x809903, 20})); // its own address
}

// A function whose own symbol was not loaded still gets its two rows, the
// first naming no symbol rather than another one.
TEST_F(CoffTest, FunctionNamedInTheStringTableGetsRowsNamingNoSymbol)
{
    Program p = sample();
    const uint32_t sub = symbol_index(p, "_sub");
    p.symbols[3].name.clear(); // _sub's name now lies in the string table
    p.symbols[3].string_offset = 4;
    p.sections[0].lines[3] = {"", sub, 0};
    const std::string file = write("prog.out", build(p));
    ASSERT_EQ(LOADCOFF(file.c_str(), SLOAD), NO_ERR);
    std::vector<std::pair<uint32_t, uint16_t>> expected = kSampleHll;
    expected[4].first = HLL_NO_SYMBOL;
    EXPECT_EQ(hll_rows(), expected);
    EXPECT_EQ(symb_defined("_sub:prog.c"), 0);
    EXPECT_EQ(symb_defined("_gain:prog.c"), 5); // the aux entry was skipped with it
}

// A name met again, in the file or already in the table, keeps its first
// row and value, however often the file repeats it.
TEST_F(CoffTest, RepeatedNamesKeepTheirFirstRow)
{
    ASSERT_EQ(xref_add("_old", 0x11, 1, 2), NO_ERR);
    Program p = sample();
    p.sections[0].lines.clear();
    p.symbols.clear();
    for (int i = 0; i < 3000; ++i)
        for (const char* name : {"_a", "_old", "_b"})
            p.symbols.push_back(Symbol{name, 0, 0x809900 + i, 1, 0, 6, {}});
    ASSERT_EQ(LOADCOFF(write("rep.out", build(p)).c_str(), SLOAD), NO_ERR);
    const std::vector<Row> expected = {
        {"_old", 0x11, 1, 2}, {">> End HLL functions <<", 0, 1, 1}, {"_a", 0x809900, 1, 2}, {"_b", 0x809900, 1, 2}};
    EXPECT_EQ(symbol_rows(), expected);
}

// ---- Errors -------------------------------------------------------------------

struct ErrorCase {
    const char* what;
    MSGS code;
    std::function<void(Program&)> change_program;
    std::function<void(Bytes&, const Layout&)> change_bytes;
};

TEST_F(CoffTest, EveryReaderErrorHasItsCode)
{
    const std::vector<ErrorCase> cases = {
        {"fixed-point magic", FIX_COFF, nullptr, [](Bytes& b, const Layout&) { set_u16(b, 0, 0x92); }},
        {"unknown magic", INV_COFF_MGC, nullptr, [](Bytes& b, const Layout&) { set_u16(b, 0, 0x1234); }},
        {"empty file", INV_COFF_MGC, nullptr, [](Bytes& b, const Layout&) { b.clear(); }},
        {"version without the magic", FORMAT_ERR, [](Program& p) { p.version = 2; },
         [](Bytes& b, const Layout&) { set_u16(b, 20, 0x92); }},
        {"version 6", INV_COFF_MGC, [](Program& p) { p.version = 2; },
         [](Bytes& b, const Layout&) { set_u16(b, 0, 0xC6); }},
        {"65 sections", MAX_SECTN, nullptr, [](Bytes& b, const Layout&) { set_u16(b, 2, 65); }},
        {"optional header of 20 bytes", BAD_OPTN_HDR, nullptr,
         [](Bytes& b, const Layout&) { set_u16(b, 16, 20); }},
        {"optional-header magic", BAD_OPTN_HDR, [](Program& p) { p.optn_magic = 0x123; }, nullptr},
        {"cut in a section header", FORMAT_ERR, nullptr,
         [](Bytes& b, const Layout& l) { b.resize(l.section_headers + 50); }},
        {"runaway .cinit count", DATA_ERR, [](Program& p) { p.sections[2].data[0] = 0xFFFFFFFF; },
         nullptr},
        {".cinit record past the section", DATA_ERR, [](Program& p) { p.sections[2].data[4] = 3; },
         nullptr},
        {"section past the end of the file", DATA_ERR, [](Program& p) { p.sections[0].size = 1000000; },
         nullptr},
        {"more symbols than the file holds", ACCESS_ERR, nullptr,
         [](Bytes& b, const Layout&) { set_u32(b, 12, 40); }},
        {"function index past the symbols", ACCESS_ERR, nullptr,
         [](Bytes& b, const Layout& l) { set_u32(b, l.symbols - 5 * 6, 5000); }},
        {"symbol entry cut off", ACCESS_ERR, nullptr,
         [](Bytes& b, const Layout& l) { b.resize(l.strings - 10); }},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_symbols();
        Program p = sample();
        if (c.change_program)
            c.change_program(p);
        Layout layout;
        Bytes bytes = build(p, &layout);
        if (c.change_bytes)
            c.change_bytes(bytes, layout);
        const std::string file = write("prog.out", bytes);
        EXPECT_EQ(LOADCOFF(file.c_str(), FILE2HEX), c.code);
        EXPECT_FALSE(fs::exists(path("prog.hex"))); // no half-written image
    }
}

TEST_F(CoffTest, MagicDecidesTheOsAndTheRecordedName)
{
    Bytes bytes = build(sample());
    set_u16(bytes, 0, 0x1234);
    EXPECT_EQ(LOADCOFF(write("bad.out", bytes).c_str(), SLOAD), INV_COFF_MGC);
    EXPECT_EQ(COFF_OS, INV_COFF_MGC);
    EXPECT_TRUE(DASM_file.empty());

    Program p = sample();
    p.optn_magic = 0x801;
    const std::string unix_file = write("unix.out", build(p));
    EXPECT_EQ(LOADCOFF(unix_file.c_str(), SLOAD), NO_ERR);
    EXPECT_EQ(COFF_OS, UNIX_OS);

    // A version word not followed by the magic: the name is not recorded.
    DASM_file.clear();
    p = sample(1);
    bytes = build(p);
    set_u16(bytes, 20, 0x92);
    EXPECT_EQ(LOADCOFF(write("v.out", bytes).c_str(), SLOAD), FORMAT_ERR);
    EXPECT_TRUE(DASM_file.empty());
}

TEST_F(CoffTest, NamesFilesAndImages)
{
    // No file, and a name without "." that finds the file with ".OUT".
    EXPECT_EQ(LOADCOFF(path("none.out").c_str(), SLOAD), ACCESS_ERR);
    write("PROG.OUT", build(sample()));
    EXPECT_EQ(LOADCOFF(path("prog").c_str(), SLOAD), NO_ERR);

    // A "." in a directory name does not start the extension.
    fs::create_directory(path("dir.d"));
    write("dir.d/prog.out", build(sample()));
    EXPECT_EQ(LOADCOFF(path("dir.d/prog.out").c_str(), FILE2HEX), NO_ERR);
    EXPECT_TRUE(fs::exists(path("dir.d/prog.hex")));
    EXPECT_EQ(LOADCOFF(path("dir.d/prog").c_str(), SLOAD), NO_ERR);
    reset_symbols();
    ASSERT_EQ(CVT2COFF(path("dir.d/mem").c_str(), 0x809800, 0, MEM2COFF), NO_ERR);
    EXPECT_TRUE(fs::exists(path("dir.d/mem.out")));

    // The image cannot be created: a directory stands in its place.
    fs::create_directory(path("blocked.hex"));
    write_text("blocked.hex/keep", "x");
    write("blocked.out", build(sample()));
    EXPECT_EQ(LOADCOFF(path("blocked.out").c_str(), FILE2HEX), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), "FILE/KAV/COFF/MEM to HEX convert failed: Is a directory");

    // A COFF file named as its own image is neither deleted nor overwritten.
    const Bytes bytes = build(sample());
    write("self.hex", bytes);
    EXPECT_EQ(LOADCOFF(path("self.hex").c_str(), FILE2HEX), COFF_HEX);
    EXPECT_EQ(slurp_bytes(path("self.hex")), bytes);

    // A HEX image given to the COFF reader is refused before anything is written.
    const std::string image = "FILE2HEX\n0x00000008  Bus Width\n";
    write_text("img.hex", image);
    EXPECT_EQ(LOADCOFF(path("img.hex").c_str(), FILE2HEX), INV_COFF_MGC);
    EXPECT_EQ(read_file(path("img.hex")), image);
}

TEST_F(CoffTest, FileThatCannotBeOpened)
{
    const std::string file = write("prog.out", build(sample()));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int next_fd = ::dup(0);
    ASSERT_GE(next_fd, 0);
    ::close(next_fd);
    rlimit low = old;
    low.rlim_cur = rlim_t(next_fd); // no descriptor left for the next open
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const MSGS rc = LOADCOFF(file.c_str(), SLOAD);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(rc, OPEN_ERR);
}

TEST_F(CoffTest, SinkAndSymbolTableFailuresEndTheLoad)
{
    const std::string file = write("prog.out", build(sample()));
    // The K51 boot loader's own words cannot be booted.
    Program p = sample();
    p.sections[0].radd = 0x809800;
    attach_board();
    EXPECT_EQ(LOADCOFF(write("low.out", build(p)).c_str(), BOOT), BOOT_RNG);

    // A full symbol table.
    reset_symbols();
    for (int i = 0; i < SYM_MAX; ++i)
        ASSERT_EQ(xref_add(("s" + std::to_string(i)).c_str(), i, 1, 2), NO_ERR);
    EXPECT_EQ(LOADCOFF(file.c_str(), SLOAD), FATAL_SYM1);

    // Tasks the sink does not know.
    reset_symbols();
    EXPECT_EQ(LOADCOFF(file.c_str(), MEM2HEX), UNKN_ERR);
}

// ---- Damaged files ------------------------------------------------------------

TEST_F(CoffTest, EveryTruncationEndsWithAnError)
{
    Layout layout;
    const Bytes whole = build(sample(2), &layout);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        reset_symbols();
        const std::string file = write("cut.out", Bytes(whole.begin(), whole.begin() + long(n)));
        const MSGS rc = LOADCOFF(file.c_str(), FILE2HEX);
        // The string table is not read: a cut inside it still loads.
        if (n < layout.strings)
            EXPECT_NE(rc, NO_ERR) << n;
        else
            EXPECT_EQ(rc, NO_ERR) << n;
        EXPECT_EQ(fs::exists(path("cut.hex")), rc == NO_ERR) << n;
        EXPECT_LE(lastHLL, HLL_LAST);
    }
}

TEST_F(CoffTest, EveryCorruptedByteEndsCleanly)
{
    const Bytes whole = build(sample());
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (uint8_t value : {uint8_t(0xFF), uint8_t(whole[at] ^ 0x80)}) {
            reset_symbols();
            Bytes bytes = whole;
            bytes[at] = value;
            fs::remove(path("bad.hex"));
            const std::string file = write("bad.out", bytes);
            const MSGS rc = LOADCOFF(file.c_str(), FILE2HEX);
            EXPECT_EQ(fs::exists(path("bad.hex")), rc == NO_ERR) << at;
            EXPECT_LE(lastHLL, HLL_LAST);
        }
}

// ---- The writer ---------------------------------------------------------------

TEST_F(CoffTest, MemoryBlockBecomesACoffFile)
{
    vboard::Board& b = attach_board();
    for (uint32_t i = 0; i < 0x700; ++i) // below the kernel's own area
        vboard::poke(b, 0x809800 + i, 0xC0DE0000 + i);
    ENTRY = 0x809810;
    ASSERT_EQ(xref_add("at_start", 0x809800, 1, 2), NO_ERR);     // at the first address: left out
    ASSERT_EQ(xref_add("first_in", 0x809801, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("long_label_1", 0x809900, 1, 2), NO_ERR); // written with its first 8 characters
    ASSERT_EQ(xref_add("a_var", 0x809902, 1, 1), NO_ERR);        // not a label
    ASSERT_EQ(xref_add("last_in", 0x809FFF, 1, 2), NO_ERR);
    ASSERT_EQ(xref_add("past_end", 0x80A000, 1, 2), NO_ERR);
    post_boot_sym = last_ref; // kernel symbols count too for a memory save

    ASSERT_EQ(CVT2COFF(path("mem.x").c_str(), 0x809800, 2048, MEM2COFF), NO_ERR);
    const Bytes f = slurp_bytes(path("mem.out"));
    const std::size_t data = 20 + 28 + 40;
    ASSERT_EQ(f.size(), data + 4 * 2048 + 18 * 3);
    EXPECT_EQ(f[0] | f[1] << 8, 0x93);
    EXPECT_EQ(f[2] | f[3] << 8, 1);
    EXPECT_EQ(get_u32(f, 8), data + 4 * 2048);
    EXPECT_EQ(get_u32(f, 12), 3u);
    EXPECT_EQ(f[16] | f[17] << 8, 28);
    EXPECT_EQ(f[20] | f[21] << 8, 0x108);
    EXPECT_EQ(f[22] | f[23] << 8, 0x100);
    EXPECT_EQ(get_u32(f, 36), 0x809810u);
    EXPECT_EQ(std::string(f.begin() + 48, f.begin() + 56), "MEM2COFF");
    EXPECT_EQ(get_u32(f, 56), 0x809800u);
    EXPECT_EQ(get_u32(f, 60), 0x809800u);
    EXPECT_EQ(get_u32(f, 64), 2048u);
    EXPECT_EQ(get_u32(f, 68), data);
    EXPECT_EQ(get_u32(f, data + 4 * 5), 0xC0DE0005u);
    const std::size_t sym = data + 4 * 2048;
    EXPECT_EQ(std::string(f.begin() + long(sym + 18), f.begin() + long(sym + 26)), "long_lab");
    EXPECT_EQ(f[sym + 12], 1);  // section 1
    EXPECT_EQ(f[sym + 14], 5);  // type
    EXPECT_EQ(f[sym + 16], 6);  // label
    EXPECT_EQ(f[sym + 17], 0);  // no aux entry

    // Read back: the same words and the labels as plain names.
    reset_symbols();
    ASSERT_EQ(LOADCOFF(path("mem.out").c_str(), FILE2HEX), NO_ERR);
    const std::string image = read_file(path("mem.hex"));
    EXPECT_NE(image.find("0x00000800  Section Size\n0x00809800  Start Address 'MEM2COFF'\n"
                         "0xc0de0000  \n0xc0de0001  \n"),
              std::string::npos);
    EXPECT_NE(image.find("0xc0de06ff  \n"), std::string::npos);
    EXPECT_EQ(image.substr(image.size() - 30), "  \n0x00000000  Terminate Load\n");
    EXPECT_EQ(symbol_rows(), (std::vector<Row>{{">> End HLL functions <<", 0, 1, 1},
                                               {"first_in", 0x809801, 1, 2},
                                               {"long_lab", 0x809900, 1, 2},
                                               {"last_in", 0x809FFF, 1, 2}}));
}

TEST_F(CoffTest, MemoryBlockLoadsBackIntoTargetMemory)
{
    vboard::Board& b = attach_board();
    for (uint32_t i = 0; i < 16; ++i)
        vboard::poke(b, 0x809800 + i, 0x1000 + i);
    ASSERT_EQ(CVT2COFF(path("small").c_str(), 0x809800, 16, MEM2COFF), NO_ERR);
    vboard::Board& fresh = attach_board();
    ASSERT_EQ(LOADCOFF(path("small.out").c_str(), LOAD), NO_ERR);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(vboard::peek(fresh, 0x809800 + i), 0x1000 + i);
}

TEST_F(CoffTest, FailedMemoryReadLeavesNoFile)
{
    attach_board();
    vboard::faults(*board).dead_after_words = 40;
    EXPECT_NE(CVT2COFF(path("mem.out").c_str(), 0x809800, 64, MEM2COFF), NO_ERR);
    EXPECT_FALSE(fs::exists(path("mem.out")));
    EXPECT_EQ(CVT2COFF(path("nodir/mem.out").c_str(), 0x809800, 4, MEM2COFF), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR),
                 ">>>>> FATAL ERROR: >> CAN NOT OPEN FILE: No such file or directory");
    EXPECT_EQ(CVT2COFF(path("mem.out").c_str(), 0, 4, LOAD), UNKN_ERR);
}

// A list file of three sections, one of them empty, as the assembler writes it.
const char* const kListFile =
    ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n"
    ">>>> Sat Dec 12 14:00:00 2026\n"
    ">>>> File prog.asm\n"
    ">>>>\n"
    ">>>>\n>>>> PASS 1 Complete\n>>>> Errors: 0  Warnings: 0\n>>>>\n"
    "0x00809800 directive          .text\n"
    "0x00809800 0x08200001 start   LDI 1,R0\n"
    "0x00809801 0x08200002         LDI 2,R0\n"
    "0x00809802 nocode     loop:\n"
    "0x00809802 0x6a00ffff         BR loop\n"
    "0x00809803 directive          .sect \"vals\"\n"
    "0x00809900 0x00000005 <word>\n"
    "0x00809901 0xffffffff <word>\n"
    "0x00809902 directive          .sect \"empty\"\n"
    ">>>>\n>>>> PASS 2 Complete\n>>>> Errors: 0  Warnings: 0\n>>>>\n"
    ">>>> ENTRY 0x00809801\n"
    ">>>>\n>>>> Symbol reference table           Type  Addressable\n"
    ">>>> ref            start 0x00809800  1     1\n"
    ">>>> ref             loop 0x00809802  1     1\n"
    ">>>> ref      table_entry 0x00809901  1     1\n"
    ">>>> ref            count 0x00000010  1     0\n"
    ">>>>\n>>>>        Output section start       end         length\n"
    ">>>> sect            .text 0x00809800  0x00809803  0x00000003\n"
    ">>>> sect            empty 0x00809a00  0x00809a00  0x00000000\n"
    ">>>> sect             vals 0x00809900  0x00809902  0x00000002\n"
    ">>>>\n>>>>\n>>>> END KAV\n";

TEST_F(CoffTest, ListFileBecomesACoffFile)
{
    ASSERT_EQ(xref_add("kernel", 0x809F00, 1, 2), NO_ERR); // a kernel symbol: never written
    post_boot_sym = last_ref;
    const std::string list = write_text("prog.kav", kListFile);
    ASSERT_EQ(read_syms(list.c_str()), NO_ERR);
    ASSERT_EQ(CVT2COFF(list.c_str(), 0, 0, KAV2COFF), NO_ERR);
    const Bytes f = slurp_bytes(path("prog.out"));
    const std::size_t data = 48 + 3 * 40;
    EXPECT_EQ(f[2], 3);
    EXPECT_EQ(get_u32(f, 36), 0x809801u); // the list file's entry
    EXPECT_EQ(get_u32(f, 48 + 20), data);          // .text
    EXPECT_EQ(get_u32(f, 88 + 16), 0u);            // empty: size 0...
    EXPECT_EQ(get_u32(f, 88 + 20), data + 12);     // ...at the offset of the next
    EXPECT_EQ(get_u32(f, 128 + 20), data + 12);    // vals
    EXPECT_EQ(get_u32(f, 8), data + 20);
    EXPECT_EQ(get_u32(f, 12), 3u);
    ASSERT_EQ(f.size(), data + 20 + 3 * 18);
    EXPECT_EQ(last_segment, 3);

    reset_symbols();
    ASSERT_EQ(LOADCOFF(path("prog.out").c_str(), FILE2HEX), NO_ERR);
    EXPECT_EQ(read_file(path("prog.hex")),
              "FILE2HEX\n"
              "0x00000008  Bus Width\n"
              "0x000010f8  Bus Control ws=7\n"
              "0x00000001  Dummy Section Size\n"
              "0x00809801  Dummy Start Address\n"
              "0x00000000  Dummy Data\n"
              "0x00000003  Section Size\n"
              "0x00809800  Start Address '   .text'\n"
              "0x08200001  \n0x08200002  \n0x6a00ffff  \n"
              "0x00000002  Section Size\n" // the empty section makes no block
              "0x00809900  Start Address '    vals'\n"
              "0x00000005  \n0xffffffff  \n"
              "0x00000000  Terminate Load\n");
    EXPECT_EQ(symbol_rows(), (std::vector<Row>{{">> End HLL functions <<", 0, 1, 1},
                                               {"start", 0x809800, 1, 2},
                                               {"loop", 0x809802, 1, 2},
                                               {"table_en", 0x809901, 1, 2}}));
}

TEST_F(CoffTest, ListConversionsThatWouldGoWrongAreRefused)
{
    // Words before the first section directive are not passed on, so the
    // section would be short of its length.
    std::string early = kListFile;
    early.erase(early.find("0x00809800 directive"), std::string("0x00809800 directive          .text\n").size());
    const std::string list = write_text("early.kav", early);
    EXPECT_EQ(CVT2COFF(list.c_str(), 0, 0, KAV2COFF), KAV_COFF);
    EXPECT_FALSE(fs::exists(path("early.out")));

    // A list file named like its output.
    const std::string self = write_text("self.out", kListFile);
    EXPECT_EQ(CVT2COFF(self.c_str(), 0, 0, KAV2COFF), KAV_COFF);
    EXPECT_EQ(read_file(self), kListFile);

    // No list file: no output either.
    EXPECT_EQ(CVT2COFF(path("none.kav").c_str(), 0, 0, KAV2COFF), FATAL_OPEN);
    EXPECT_FALSE(fs::exists(path("none.out")));
}

} // namespace

// The source-line program made for KAV_HLL reads back as its description:
// the file, each function's start at its opening line, then its line rows.
TEST_F(CoffTest, SourceLineStandInReadsAsItsDescription)
{
    const std::string file = (fs::path(KAV_BINARY_DIR) / "target" / vboard::kHllProgram).string();
    ASSERT_EQ(LOADCOFF(file.c_str(), SLOAD), NO_ERR);
    EXPECT_EQ(HLL_file, vboard::kHllSource);
    std::vector<std::pair<uint32_t, uint16_t>> expected;
    for (const vboard::HllFunction& f : vboard::kHllFunctions) {
        expected.emplace_back(f.start, f.begin);
        for (const vboard::HllRow& r : f.rows)
            expected.emplace_back(r.address, r.line);
    }
    std::vector<std::pair<uint32_t, uint16_t>> lines;
    for (const auto& row : hll_rows())
        if (row.second != 0)
            lines.push_back(row);
    EXPECT_EQ(lines, expected);
    for (const vboard::HllFunction& f : vboard::kHllFunctions)
        EXPECT_NE(symb_defined((std::string(f.name) + ":" + vboard::kHllSource).c_str()), 0) << f.name;
}
