// KAV_HLL: the PC-to-line walk over hand-built line tables, the source
// window, the halt-and-run that makes the saved PC current, and the mends
// to the record, the symbol search and long source lines.
#include "KAV5APPS/kav_hll.h"

#include "COMMON/coff.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "app_fixture.h"
#include "link_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "support/temp_folder.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace common;
using namespace kav_hll;

namespace {

struct Table : ::testing::Test {
    void SetUp() override
    {
        app_test::reset_host();
        reset_kav_hll();
    }

    int add(const char* name)
    {
        EXPECT_EQ(xref_add(name, 0, 1, 2), NO_ERR);
        return last_ref - 1;
    }

    // Two functions: _main from 0x100 (lines 10, 12, 13), a gap, then _init
    // from 0x110 (lines 20, 22).
    void two_functions()
    {
        add("FIRST");
        const int main_row = add("_main");
        const int init_row = add("_init");
        const LINE_TBL rows[] = {
            {0, 0},
            {static_cast<uint32_t>(main_row), 0}, {0x100, 10}, {0x102, 12}, {0x105, 13},
            {static_cast<uint32_t>(init_row), 0}, {0x110, 20}, {0x112, 22},
        };
        for (std::size_t k = 0; k < std::size(rows); ++k)
            HLL[k] = rows[k];
        lastHLL = static_cast<int>(std::size(rows)) - 1;
    }
};

TEST_F(Table, ThePcFindsItsLineAndFunction)
{
    two_functions();
    struct Case { uint32_t pc; int line; const char* function; };
    const Case cases[] = {
        {0x100, 10, "_main"},  // a function's start: its first line as stored
        {0x101, 10, "_main"},
        {0x102, 11, "_main"},  // any other row: its line minus one
        {0x103, 11, "_main"},
        {0x105, 12, "_main"},
        {0x108, 12, "_main"},  // the gap after the last row belongs to it
        {0x110, 20, "_init"},
        {0x111, 20, "_init"},
        {0x112, 21, "_init"},  // past every row: the last row's line minus one
        {0x001, 0, "FIRST"},   // below the first function: symbol row 0
    };
    for (const Case& c : cases) {
        CTXT[CTXT_PC] = c.pc;
        ASSERT_EQ(HLL_SRCE_LINE(), NO_ERR);
        EXPECT_EQ(state.debug_line, c.line) << std::hex << c.pc;
        EXPECT_EQ(state.HLLfunction, c.function) << std::hex << c.pc;
    }
    lastHLL = 0;
    HLL = {};
    state.HLLfunction.clear();
    CTXT[CTXT_PC] = 0x100;
    ASSERT_EQ(HLL_SRCE_LINE(), NO_ERR);
    EXPECT_EQ(state.debug_line, -1);
    EXPECT_EQ(state.HLLfunction, "");
}

struct Window : Table {
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        Table::SetUp();
        ASSERT_TRUE(folder.make("kav_hll_test_", true));
        dir = folder.path;
    }

    void TearDown() override
    {
        folder.remove();
    }

    void source(const std::string& name, int lines, const std::string& eol = "\n",
                int long_line = 0)
    {
        std::ofstream out(dir / name, std::ios::binary);
        for (int i = 1; i <= lines; ++i) {
            if (i == long_line)
                out << std::string(200, 'x') << eol;
            else
                out << "\tline " << i << eol;
        }
    }

    std::string row(int r) { return platform::headless_line(r); }
};

TEST_F(Window, LineThirtyInAnEmptyWindowShowsTwelveToThirtyFour)
{
    add("_main");
    add("_main:prog.c");
    source("prog.c", 40);
    state.HLLfunction = "_main";
    state.debug_line = 30;
    Disp_Limits();
    ASSERT_EQ(Display_Source(), NO_ERR);
    EXPECT_EQ(state.first_line, 12);
    EXPECT_EQ(state.last_line, 34);
    EXPECT_EQ(state.filename, "prog.c");
    EXPECT_EQ(row(0).substr(0, 20), "           line 12  ");
    EXPECT_EQ(row(18).substr(0, 20), ">>         line 30  ");
    EXPECT_EQ(platform::PtrScreen[18][0].attr >> 4, 1) << "blue background";
    EXPECT_EQ(platform::PtrScreen[19][0].attr >> 4, 0);
    EXPECT_EQ(row(22).substr(0, 20), "           line 34  ");
    EXPECT_EQ(row(23).substr(0, 20), std::string(20, ' '));
}

TEST_F(Window, LongLinesAndCrLfSourcesTakeOneRowEach)
{
    add("_main:prog.c");
    source("prog.c", 40, "\r\n", 20);
    state.HLLfunction = "_main";
    state.debug_line = 30;
    Disp_Limits();
    ASSERT_EQ(Display_Source(), NO_ERR);
    EXPECT_EQ(row(8).substr(0, 10), "   xxxxxxx");
    EXPECT_EQ(row(8).substr(79), " ");
    EXPECT_EQ(row(9).substr(0, 20), "           line 21  ");
    EXPECT_EQ(row(18).substr(0, 20), ">>         line 30  ");
    EXPECT_EQ(row(18).find('\r'), std::string::npos);
}

TEST_F(Window, TheFunctionsOwnFileIsFoundNotOneThatEndsWithItsName)
{
    add("_u_init:uart.c");
    add("_init:main.c");
    source("uart.c", 5);
    source("main.c", 5);
    state.HLLfunction = "_init";
    state.debug_line = 2;
    ASSERT_EQ(Display_Source(), NO_ERR);
    EXPECT_EQ(state.filename, "main.c");

    state.HLLfunction = "";
    ASSERT_EQ(Display_Source(), NO_ERR);
    EXPECT_EQ(state.filename, "No File");
    EXPECT_EQ(row(0).substr(0, 49), ">> No HLL cross reference found for current PC <<");

    state.HLLfunction = "_gone";
    add("_gone:missing.c");
    EXPECT_EQ(Display_Source(), OPEN_ERR);
}

TEST_F(Window, TheMarkAndTheSpeed)
{
    std::string marks;
    for (int i = 0; i < 5; ++i) {
        marks += state.whirly[0];
        advance_whirly();
    }
    EXPECT_EQ(marks, "-\\|/-");

    state.speed = 10;
    platform::headless_push_key(0x4E2B);
    check_key();
    EXPECT_EQ(state.speed, 10);
    state.speed = 0;
    platform::headless_push_key(0x4A2D);
    check_key();
    EXPECT_EQ(state.speed, 0);
    platform::headless_push_key(0x4E2B);
    check_key();
    EXPECT_EQ(state.speed, 1);
}

TEST_F(Window, TheRecordIsReadWhole)
{
    const std::string long_name = (dir / std::string(60, 'd') / "prog.out").string();
    std::ofstream(dir / "DASMFILE.FIL") << long_name << "   Last COFF file loaded into KAV5D\n";
    // The file is missing: the record is read whole and the load says so.
    EXPECT_FALSE(get_file_name());
    EXPECT_EQ(state.KAV_APP.size(), long_name.size());
    EXPECT_EQ(state.KAV_APP.substr(state.KAV_APP.size() - 8), "PROG.out");

    std::ofstream(dir / "DASMFILE.FIL") << "prog.kav   Last file\n";
    EXPECT_FALSE(get_file_name());
    EXPECT_NE(platform::screen_text_utf8().find("Cannot debug non-COFF files"), std::string::npos);
}

// A record that keeps a folder's case beside its case twin names that
// folder: the name is upper-cased only where it still leads there.
TEST_F(Window, TheRecordedFolderIsKeptBesideItsCaseTwin)
{
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "SUB");
    std::ofstream(dir / "DASMFILE.FIL") << "sub/Prog.Out   Last COFF file loaded into KAV5D\n";
    EXPECT_FALSE(get_file_name()); // no such file: only the name is looked at
    EXPECT_EQ(state.KAV_APP, "sub/PROG.out");
}

// The file recorded is the one loaded, also beside a case twin that the
// name with its extension written ".out" would find instead (each twin here
// is no COFF file, so a load that took it fails).
TEST_F(Window, TheRecordedFileIsLoadedNotItsCaseTwin)
{
    const fs::path program = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "HLLDEMO.OUT";
    const struct {
        const char* file;
        const char* twin;
        const char* loaded;
    } cases[] = {
        {"prog.OUT", "PROG.OUT", "prog.out"},
        {"PROG.OUT", "PROG.out", "PROG.OUT"},
        {"prog.out", "PROG.OUT", "prog.out"},
        {"Prog.out", "", "PROG.out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::copy_file(program, dir / c.file);
        if (*c.twin)
            std::ofstream(dir / c.twin) << "not a COFF file\n";
        std::ofstream(dir / "DASMFILE.FIL") << c.file << "   Last COFF file loaded into KAV5D\n";
        EXPECT_TRUE(get_file_name());
        EXPECT_EQ(state.KAV_APP, c.loaded);
        fs::remove(dir / c.file);
        if (*c.twin)
            fs::remove(dir / c.twin);
    }
}

// The halt and run on a board, one claim of the port.
struct UpdateCpu : link_test::LinkTest {
    void SetUp() override
    {
        LinkTest::SetUp();
        DEBUG_CTXT = vboard::kContextAddress;
        size_link(false);
        guard_on();
        vboard::byte_log_clear(board());
    }

    std::vector<uint32_t> words_sent() { return app_test::words_sent(board()); }
};

TEST_F(UpdateCpu, AStoppedTargetIsOnlyRead)
{
    vboard::poke(board(), vboard::kContextAddress + CTXT_FREERUN, 0);
    EXPECT_EQ(UPDATE_CPU(), NO_ERR);
    EXPECT_EQ(words_sent(), (std::vector<uint32_t>{2, 1, vboard::kContextAddress + CTXT_FREERUN, 1}));
    EXPECT_EQ(wire.claims, 1);
    EXPECT_EQ(wire.depth, 0);
    EXPECT_EQ(No_MTask, 0);
}

TEST_F(UpdateCpu, ARunningTargetIsHaltedAndRunInOneClaim)
{
    vboard::poke(board(), vboard::kContextAddress + CTXT_FREERUN, 1);
    EXPECT_EQ(UPDATE_CPU(), NO_ERR);
    EXPECT_EQ(words_sent(), (std::vector<uint32_t>{2, 1, vboard::kContextAddress + CTXT_FREERUN, 1, 6, 4}));
    EXPECT_EQ(wire.claims, 1);
    EXPECT_EQ(wire.max_depth, 1);
    EXPECT_EQ(No_MTask, 0);
}

// A halt answered whose reply word then fails to come: the run sent after
// it still holds the board, and the claim ends with the exchange.
TEST_F(UpdateCpu, ARunAfterAFailedReplyStillHoldsTheBoard)
{
    vboard::poke(board(), vboard::kContextAddress + CTXT_FREERUN, 1);
    bool acknowledged = false; // the halt's acknowledge seen: the reply's polls find none
    wire.in_filter = [&](uint16_t reg, uint8_t v) -> uint8_t {
        if (reg != 1 || (v & STATUS_HPACK) || vboard::byte_log(board()).size() < 20)
            return v;
        const bool first = !acknowledged;
        acknowledged = true;
        return first ? v : static_cast<uint8_t>(v | STATUS_HPACK);
    };
    MAX_WAIT = 100;
    MSGS unsent = NO_ERR;
    EXPECT_EQ(UPDATE_CPU(&unsent), XMIT_ERR);
    EXPECT_EQ(unsent, XMIT_ERR) << "the run word found no acknowledge either";
    EXPECT_EQ(words_sent().at(4), 6u);
    EXPECT_EQ(wire.claims, 1);
    EXPECT_EQ(wire.depth, 0);
    EXPECT_EQ(wire.unclaimed, 0);
}

TEST_F(UpdateCpu, AnUnansweredHaltSendsNoRun)
{
    vboard::poke(board(), vboard::kContextAddress + CTXT_FREERUN, 1);
    faults().no_ack = true;
    MSGS unsent = XMIT_ERR;
    EXPECT_EQ(UPDATE_CPU(&unsent), RECV_ERR);
    EXPECT_EQ(unsent, NO_ERR) << "the halt went: the target runs on";
    EXPECT_EQ(words_sent(), (std::vector<uint32_t>{2, 1, vboard::kContextAddress + CTXT_FREERUN, 1, 6}));
    EXPECT_EQ(No_MTask, 0);
    EXPECT_EQ(wire.depth, 0);
}

} // namespace
