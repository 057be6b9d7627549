// KAV5D's command executor on a private virtual board: command lines
// through Do_Command with the argument rules and the run-control calls they
// make (through recorders), the display settings, MOVE and the slot words;
// "?" and assignments for every kind of target; patches against the words
// that KAV5A writes for the same lines.
#include "kav5d_fixture.h"

#include "debugger/exec.h"
#include "debugger/filecmd.h"
#include "debugger/patch.h"
#include "platform/console_testing.h"

#include "COMMON/dspfloat.h"

#include <sys/wait.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace debugger;
using common::MSGS;
using kav5d_test::Kav5dTest;
namespace fs = std::filesystem;

namespace keyword = platform::keyword;
namespace {

// ---- Run-control recorders ------------------------------------------------------

struct Recorder {
    // Each run-control call appends its name and arguments here, in call order.
    std::string log;
    // set, clear and run are the results that the recorded set-breakpoint, clear-breakpoint and
    // run calls return.
    MSGS set = common::NO_ERR;
    MSGS clear = common::NO_ERR;
    MSGS run = common::NO_ERR;
    // The answer that the is-breakpoint call gives.
    char is_bp = 0;
    std::uint32_t pc_after_run = 0; // 0: the run leaves PC_Appli alone
};
// The lambdas in kRecording capture nothing, so they reach their settings and log through this
// global.
Recorder rec;

// Appends the name, each value in lower-case hex without 0x, and a closing ';'. For example, MM
// with {0x809800, 4, 7} adds "MM 809800 4 7;".
void note(const char* name, std::initializer_list<std::uint32_t> values)
{
    char buf[64];
    rec.log += name;
    for (std::uint32_t v : values) {
        std::snprintf(buf, sizeof buf, " %x", v);
        rec.log += buf;
    }
    rec.log += ";";
}

// Shared by RUN and RUNF. A nonzero pc_after_run imitates the target stopping at that address.
MSGS ran()
{
    if (rec.pc_after_run)
        common::PC_Appli = rec.pc_after_run;
    return rec.run;
}

// Aggregate initialisation fills RunControl's members in declaration order, so each lambda's
// position decides which call it answers.
const RunControl kRecording = {
    [](std::uint32_t a) { note("SB", {a}); return rec.set; },
    [](std::uint32_t a) { note("CB", {a}); return rec.clear; },
    [] { note("DB", {}); return common::NO_ERR; },
    [](std::uint32_t a) { note("IsBP", {a}); return rec.is_bp; },
    [] { note("RUN", {}); return ran(); },
    [] { note("RUNF", {}); return ran(); },
    [](std::uint32_t n) { note("SS", {n}); return common::NO_ERR; },
    [](std::uint32_t n) { note("FSTEP", {n}); return common::NO_ERR; },
    [](std::uint32_t a) { note("XG", {a}); return common::NO_ERR; },
    [] { note("RESET", {}); return common::NO_ERR; },
    [](std::uint32_t a, std::uint32_t n, std::uint32_t v) { note("MM", {a, n, v}); return common::NO_ERR; },
};

// ---- Fixture --------------------------------------------------------------------

struct Exec : Kav5dTest {
    void SetUp() override
    {
        Kav5dTest::SetUp();
        // start needs the board that Kav5dTest::SetUp makes, so a fatal failure there ends SetUp
        // early.
        if (HasFatalFailure())
            return;
        start(25);
        // Replacing the run control means no command in these tests reaches the board's run calls;
        // each one is only logged.
        Exec_Run_Control = kRecording;
        rec = Recorder{};
    }

    // The context as the kernel keeps it: every command's redraw reads the
    // registers back from the board.
    void store_context()
    {
        // Writes the test's CTXT to the board's context area. A redraw that reads the registers
        // back then finds the test's values instead of overwriting them.
        ASSERT_EQ(common::putmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data()),
                  common::NO_ERR);
    }

    // One line as a command file hands it over: Cmd_Text keeps it as read.
    MSGS run(const std::string& line, int redraw = 1)
    {
        // Lines longer than 99 characters are cut here by snprintf; none of the tests below uses
        // one.
        char buf[100];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        return Do_Command(buf, redraw);
    }

    // word reads the board directly, and ctx_word reads one word of the kernel's context on the
    // board.
    std::uint32_t word(std::uint32_t address) const { return vboard::peek(*board, address); }
    std::uint32_t ctx_word(std::uint32_t index) const { return word(common::DEBUG_CTXT + index); }
};

// ---- The argument rules and the run-control calls ------------------------------

TEST_F(Exec, CommandLines)
{
    // A float argument reaches the MM call as a DSP float, so the expected log holds
    // ieee2dsp(1.5f) in hex.
    const std::uint32_t fill_float = common::ieee2dsp(1.5f);
    char mm_float[64];
    std::snprintf(mm_float, sizeof mm_float, "MM 809800 4 %x;", fill_float);
    // "SB ,0x809800" skips the empty first field. MM with no arguments takes Mem_Addr with count
    // and value 0, but an address and count without a value are refused. GO with an address checks
    // for a breakpoint, sets one, runs and clears it, while GO alone only runs. SS and FSTEP
    // default to 1, but XN needs its count. END returns d_end even when its field does not parse.
    const struct {
        const char* line;
        MSGS rc;
        std::string log;
    } cases[] = {
        {"SB", common::MISS_ARG, ""},
        {"SB 0x809800,1", common::XTRA_ARG, ""},
        {"SB ,0x809800", common::NO_ERR, "SB 809800;"},
        {"sb 0x809800 + 2", common::NO_ERR, "SB 809802;"},
        {"SB 0x809800+", common::EXPR_ERR, ""},
        {"SB 1,2+", common::EXPR_ERR, ""},
        {"CB", common::NO_ERR, "CB 0;"},
        {"CB 0", common::NO_ERR, "CB 0;"},
        {"CB 0x809801", common::NO_ERR, "CB 809801;"},
        {"CB 1,2", common::XTRA_ARG, ""},
        {"DB", common::NO_ERR, "DB;"},
        {"DB 1", common::XTRA_ARG, ""},
        {"MM", common::NO_ERR, "MM 809a00 0 0;"},
        {"MM 0x809800", common::NO_ERR, "MM 809800 0 0;"},
        {"MM 0x809800,4", common::MISS_ARG, ""},
        {"MM 0x809800,4,7", common::NO_ERR, "MM 809800 4 7;"},
        {"MM 0x809800,4,1.5", common::NO_ERR, mm_float},
        {"MM 1,2,3,4", common::XTRA_ARG, ""},
        {"XG", common::MISS_ARG, ""},
        {"XG 0x809810", common::NO_ERR, "XG 809810;"},
        {"XG 1,2", common::XTRA_ARG, ""},
        {"RUNF", common::NO_ERR, "RUNF;"},
        {"RUNF 1", common::XTRA_ARG, ""},
        {"RUN", common::NO_ERR, "RUN;"},
        {"RUNB", common::NO_ERR, "RUN;"},
        {"RUN 1", common::XTRA_ARG, ""},
        {"XN", common::MISS_ARG, ""},
        {"XN 5", common::NO_ERR, "SS 5;"},
        {"SS", common::NO_ERR, "SS 1;"},
        {"STEP 3", common::NO_ERR, "SS 3;"},
        {"SS 1,2", common::XTRA_ARG, ""},
        {"FSTEP", common::NO_ERR, "FSTEP 1;"},
        {"FSTEP 4", common::NO_ERR, "FSTEP 4;"},
        {"FSTEP 4,5", common::XTRA_ARG, ""},
        {"GO", common::NO_ERR, "RUN;"},
        {"GO 0x809810", common::NO_ERR, "IsBP 809810;SB 809810;RUN;CB 809810;"},
        {"GO 1,2", common::XTRA_ARG, ""},
        {"QUIT 1", common::XTRA_ARG, ""},
        {"EXIT 1", common::XTRA_ARG, ""},
        {"REG40 1", common::XTRA_ARG, ""},
        {"FLOAT 1", common::XTRA_ARG, ""},
        {"SC 1", common::XTRA_ARG, ""},
        {"REDRAW", common::NO_ERR, ""},
        {"REDRAW 1,2,3", common::NO_ERR, ""},
        {"REDRAW 1+", common::EXPR_ERR, ""},
        {"END", common::d_end, ""},
        {"end 1+", common::d_end, ""},
        {"DASM 1,2", common::XTRA_ARG, ""},
        {"MAXFLEN 1+", common::EXPR_ERR, ""}, // its field is evaluated like any other
        {"frobnicate", common::EXPR_ERR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        rec.log.clear();
        // Mem_Addr is reset before each line because a bare MM takes it as its address, which
        // gives "MM 809a00 0 0;".
        Mem_Addr = 0x809A00;
        EXPECT_EQ(run(c.line), c.rc);
        // Each refused line logs nothing, so the arguments are checked before any run-control
        // call.
        EXPECT_EQ(rec.log, c.log);
    }
}

TEST_F(Exec, CodesWithoutAHandler)
{
    // The executor is reached directly with one field. Each of these codes has no handler and
    // gives UNKN_ERR.
    for (int code : {0, 8, 13, 23, 33, 41, 48, 62, 65, 99}) {
        SCOPED_TRACE(code);
        asmcore::split_args("X", 0);
        EXPECT_EQ(Exec_Command(code, 1), common::UNKN_ERR);
    }
    // A file command goes to its own handler; the arguments stay unread.
    asmcore::split_args("LOAD 1+", 0);
    // "1+" does not parse, yet the result is not EXPR_ERR, which shows the LOAD handler never
    // evaluated the field.
    EXPECT_NE(Exec_Command(C_LOAD, 1), common::EXPR_ERR);
}

TEST_F(Exec, GoReportsARefusedBreakpointAndDoesNotRun)
{
    // A refused breakpoint ends GO at once: its error is returned and RUN is never called.
    rec.set = common::OUT_MAP;
    EXPECT_EQ(run("GO 0x809810"), common::OUT_MAP);
    EXPECT_EQ(rec.log, "IsBP 809810;SB 809810;");

    // A failed run is reported before the clearing, which still happens.
    rec = Recorder{};
    rec.run = common::COM_ERR;
    rec.clear = common::NO_BRKPT;
    // The run's error is returned even though the clear also fails.
    EXPECT_EQ(run("GO 0x809810"), common::COM_ERR);
    EXPECT_EQ(rec.log, "IsBP 809810;SB 809810;RUN;CB 809810;");

    rec = Recorder{};
    rec.clear = common::NO_BRKPT;
    // With a good run, the failed clear's error becomes the result.
    EXPECT_EQ(run("GO 0x809810"), common::NO_BRKPT);

    // An address that is a breakpoint already is run to and keeps it.
    rec = Recorder{};
    // An existing breakpoint means GO neither sets it nor clears it, so the breakpoint stays.
    rec.is_bp = 1;
    EXPECT_EQ(run("GO 0x809810"), common::NO_ERR);
    EXPECT_EQ(rec.log, "IsBP 809810;RUN;");
}

// ---- Settings, the program counter and the redraw -------------------------------

TEST_F(Exec, MemoryWordsSetTheFormatBeforeTheArgumentCount)
{
    // Each word sets Mem_Type before its arguments are counted, so "MEMF 1,2" fails yet leaves the
    // float format. A MEMQ word reads a decimal number from its end, exponent included: "MEMQ1E1"
    // gives 10 and "MEMQ12X" gives the leading 12. Text that yields no number gives 0, and an MEMQ
    // word never moves Mem_Addr.
    const struct {
        const char* line;
        MSGS rc;
        MemType type;
        std::uint32_t addr;
        double q;
    } cases[] = {
        {"MEM 0x809900", common::NO_ERR, MemType::hex, 0x809900, 0.0},
        {"MEMX", common::NO_ERR, MemType::hex, 0x809A00, 0.0},
        {"MEM2 0x809901", common::NO_ERR, MemType::binary, 0x809901, 0.0},
        {"MEMF 0x809902", common::NO_ERR, MemType::dsp_float, 0x809902, 0.0},
        {"MEMF 1,2", common::XTRA_ARG, MemType::dsp_float, 0x809A00, 0.0},
        {"MEMI", common::NO_ERR, MemType::signed_int, 0x809A00, 0.0},
        {"MEMUL 0x809903", common::NO_ERR, MemType::unsigned_int, 0x809903, 0.0},
        {"MEMQ15 0x809800", common::NO_ERR, MemType::q_format, 0x809A00, 15.0}, // MEMQ takes no address
        {"MEMQ", common::NO_ERR, MemType::q_format, 0x809A00, 0.0},
        {"memq7.5", common::NO_ERR, MemType::q_format, 0x809A00, 7.5},
        {"MEMQ1E1", common::NO_ERR, MemType::q_format, 0x809A00, 10.0},
        {"MEMQX", common::NO_ERR, MemType::q_format, 0x809A00, 0.0},
        {"MEMQINF", common::NO_ERR, MemType::q_format, 0x809A00, 0.0},
        {"MEMQNAN", common::NO_ERR, MemType::q_format, 0x809A00, 0.0},
        {"MEMQ0X1P4", common::NO_ERR, MemType::q_format, 0x809A00, 0.0},
        {"MEMQ12X", common::NO_ERR, MemType::q_format, 0x809A00, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Mem_Addr = 0x809A00;
        // 99 and a type of 0 are values no case produces, so each case's own writes show.
        Q_Bits = 99.0;
        Mem_Type = static_cast<MemType>(0); // none of the formats
        EXPECT_EQ(run(c.line), c.rc);
        EXPECT_EQ(Mem_Type, c.type);
        EXPECT_EQ(Mem_Addr, c.addr);
        // Every expected value is exact in binary, so comparing the doubles for equality holds.
        EXPECT_EQ(Q_Bits, c.q);
    }
}

TEST_F(Exec, DisassemblyAndCpuWindowSettings)
{
    EXPECT_EQ(run("DASM 0x809880"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809880u);
    EXPECT_EQ(run("DASM2 0x809800"), common::NO_ERR);
    // DASM2 sets the mode and also takes its address.
    EXPECT_EQ(Dasm_Mode, DasmMode::word_label);
    EXPECT_EQ(Dasm_Addr, 0x809800u);
    EXPECT_EQ(run("FLOAT"), common::NO_ERR);
    EXPECT_EQ(Reg_Mode, RegMode::floats);
    EXPECT_EQ(run("REG40"), common::NO_ERR);
    EXPECT_EQ(Reg_Mode, RegMode::hex40);
}

TEST_F(Exec, RunsBringTheProgramCounterIntoTheDisassembly)
{
    // The window runs from 0x809800 to 0x809810. A run that stops at 0x809A00, outside it, moves
    // Dasm_Addr there.
    Dasm_Addr = 0x809800;
    Dasm_End = 0x809810;
    rec.pc_after_run = 0x809A00;
    EXPECT_EQ(run("RUN"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809A00u);

    // A PC inside the window leaves it; a step moves it itself.
    Dasm_Addr = 0x809800;
    // 0x809805 lies inside the window, so Dasm_Addr stays.
    rec.pc_after_run = 0x809805;
    EXPECT_EQ(run("RUNF"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809800u);
    common::PC_Appli = 0x809B00;
    // The recorded step does not move the window, and this command leaves it where it was even
    // with PC_Appli outside.
    EXPECT_EQ(run("SS"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809800u);
}

TEST_F(Exec, ResetMovesTheWindowEvenWithAnExtraArgumentAndAlwaysRedraws)
{
    // Even with an extra argument, the window and PC_Appli take the context's PC, but the reset
    // call itself is not made.
    common::CTXT[common::CTXT_PC] = 0x809C00;
    EXPECT_EQ(run("RESET 1"), common::XTRA_ARG);
    EXPECT_EQ(rec.log, "");
    EXPECT_EQ(Dasm_Addr, 0x809C00u);
    EXPECT_EQ(common::PC_Appli, 0x809C00u);

    // redraw 0 is overruled: the redraw asks the kernel for its context.
    const std::uint64_t moved = board->words_moved;
    EXPECT_EQ(run("RESET", 0), common::NO_ERR);
    EXPECT_EQ(rec.log, "RESET;");
    EXPECT_GT(board->words_moved, moved);
}

TEST_F(Exec, RedrawFollowsOnlyASuccessAskedForIt)
{
    std::uint64_t moved = board->words_moved;
    // With redraw 0 nothing is read from the board; with redraw 1 the context is read back; a
    // failed command skips the redraw.
    EXPECT_EQ(run("SB 0x809800", 0), common::NO_ERR);
    EXPECT_EQ(board->words_moved, moved);
    EXPECT_EQ(run("SB 0x809800", 1), common::NO_ERR);
    EXPECT_GT(board->words_moved, moved);
    moved = board->words_moved;
    rec.set = common::OUT_MAP;
    EXPECT_EQ(run("SB 0x809800", 1), common::OUT_MAP);
    EXPECT_EQ(board->words_moved, moved);
}

TEST_F(Exec, VersionLeavesItsTextAndTheKey)
{
    // VER ignores its arguments and leaves the waiting key unread.
    platform::headless_push_key(keyword::ENTER);
    EXPECT_EQ(run("VER 1,2"), common::NO_ERR);
    EXPECT_STREQ(Status_Text, "KAV5 Version 1.22");
    EXPECT_EQ(platform::bioskey(0), keyword::ENTER);
}

TEST_F(Exec, SlotWords)
{
    // The number after CMD picks slot 0 to 15, and CMD alone gives slot 0. The rest of the line is
    // stored with its inner blanks ("R0 = 5"). 16, -1 and an overflowing number are refused and
    // change no slot. Slot -1 in the table matches no slot index.
    const struct {
        const char* line;
        MSGS rc;
        int slot;
        const char* text;
    } cases[] = {
        {"CMD15 RUN", common::NO_ERR, 15, "RUN"},
        {"cmd03   R0 = 5", common::NO_ERR, 3, "R0 = 5"},
        {"CMD07", common::NO_ERR, 7, ""},
        {"CMD +2 SS", common::NO_ERR, 2, "SS"},
        {"CMD RUN", common::NO_ERR, 0, "RUN"},
        {"  CMD04 DB", common::NO_ERR, 4, "DB"},
        {"CMD16 x", common::EXPR_ERR, -1, ""},
        {"CMD-1 x", common::EXPR_ERR, -1, ""},
        {"CMD99999999999999999999 x", common::EXPR_ERR, -1, ""},
        {"CMD-0 x", common::NO_ERR, 0, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Filling every slot with "old" makes a write to a wrong slot, or any write by a refused
        // line, show.
        for (auto& slot : Cmd_Buffer)
            copy_text(slot, "old");
        EXPECT_EQ(run(c.line), c.rc);
        for (int i = 0; i < CMD_SLOTS; ++i)
            EXPECT_STREQ(Cmd_Buffer[i], i == c.slot ? c.text : "old") << i;
    }
}

// ---- MOVE -------------------------------------------------------------------------

TEST_F(Exec, MoveCopiesAsMemmoveDoes)
{
    // Fills eight source words 0x100 to 0x107 at 0x809800 and clears eight destination words at
    // 0x809C00.
    auto fill = [&] {
        for (std::uint32_t i = 0; i < 8; ++i)
            vboard::poke(*board, 0x809800 + i, 0x100 + i);
        for (std::uint32_t i = 0; i < 8; ++i)
            vboard::poke(*board, 0x809C00 + i, 0);
    };
    auto words = [&](std::uint32_t at, int n) {
        std::vector<std::uint32_t> w;
        for (int i = 0; i < n; ++i)
            w.push_back(word(at + static_cast<std::uint32_t>(i)));
        return w;
    };
    using V = std::vector<std::uint32_t>;

    fill();
    // A count of 0 copies nothing, and 257 is refused with range_warn before any word moves.
    EXPECT_EQ(run("MOVE 0x809800,0x809C00,0"), common::NO_ERR);
    EXPECT_EQ(words(0x809C00, 2), (V{0, 0}));
    EXPECT_EQ(run("MOVE 0x809800,0x809C00,257"), common::range_warn);
    EXPECT_EQ(words(0x809C00, 2), (V{0, 0}));
    EXPECT_EQ(run("MOVE 0x809800,0x809C00"), common::MISS_ARG);
    EXPECT_EQ(run("MOVE 0x809800,0x809C00,2,1"), common::XTRA_ARG);
    // The count is checked after the argument count and wins over it.
    EXPECT_EQ(run("MOVE 0x809800,0x809C00,300,1"), common::range_warn);
    // -1 is refused by the same range check.
    EXPECT_EQ(run("MOVE 0x809800,0x809C00,-1"), common::range_warn);
    EXPECT_EQ(words(0x809C00, 2), (V{0, 0}));

    EXPECT_EQ(run("MOVE 0x809800,0x809C00,3"), common::NO_ERR);
    // Three words are copied, and the fourth destination word keeps its 0.
    EXPECT_EQ(words(0x809C00, 4), (V{0x100, 0x101, 0x102, 0}));

    // Overlap from above: the source is read before it is overwritten.
    fill();
    // Source words 0x809800 to 0x809803 go to 0x809802 to 0x809805, giving 100 101 100 101 102
    // 103, with 106 untouched, as memmove gives.
    EXPECT_EQ(run("MOVE 0x809800,0x809802,4"), common::NO_ERR);
    EXPECT_EQ(words(0x809800, 7), (V{0x100, 0x101, 0x100, 0x101, 0x102, 0x103, 0x106}));
    // Overlap from below.
    fill();
    // Source words 0x809802 to 0x809805 go to 0x809800 to 0x809803. The old words at 0x809804 and
    // 0x809805 stay, so 104 and 105 appear twice.
    EXPECT_EQ(run("MOVE 0x809802,0x809800,4"), common::NO_ERR);
    EXPECT_EQ(words(0x809800, 7), (V{0x102, 0x103, 0x104, 0x105, 0x104, 0x105, 0x106}));

    // A failed transfer ends the copy; the words before it stay copied.
    fill();
    // The words at 0xEFFFFD and 0xEFFFFE land before the transfer fails with HOST_PORT.
    EXPECT_EQ(run("MOVE 0x809800,0xEFFFFD,4"), common::HOST_PORT);
    EXPECT_EQ(words(0xEFFFFD, 2), (V{0x100, 0x101}));
}

// ---- "?" and assignments ----------------------------------------------------------

TEST_F(Exec, QuestionShowsTheValue)
{
    common::CTXT[common::CTXT_R0 + 1] = 7;
    common::CTXT[common::CTXT_F0 + 2] = common::ieee2dsp(2.5f);
    // The R view holds the mantissa: the 40-bit register is both words.
    common::CTXT[common::CTXT_R0 + 2] = (common::ieee2dsp(2.5f) & 0xFFFFFF) << 8;
    common::CTXT[common::CTXT_PC] = 0x809810;
    // Stored on the board so that the redraw after each line reads back these values. $ then
    // stands for the PC: $+1 is 0x809811, or 8427537.
    store_context();
    // An integer is shown in hex and decimal, and a float with five decimals. Each refused line
    // leaves Status_Text as "before".
    const struct {
        const char* line;
        MSGS rc;
        const char* text;
    } cases[] = {
        {"? 2+3", common::NO_ERR, "0x00000005 = 5"},
        {"?2 + 3", common::NO_ERR, "0x00000005 = 5"},
        {"? 1.5", common::NO_ERR, "1.50000"},
        {"? -1", common::NO_ERR, "0xffffffff = -1"},
        {"? r1", common::NO_ERR, "0x00000007 = 7"},
        {"? F2", common::NO_ERR, "2.50000"},
        {"? $+1", common::NO_ERR, "0x00809811 = 8427537"},
        {"?", common::EXPR_ERR, "before"},
        {"? 1,2", common::XTRA_ARG, "before"},
        {"? 1+", common::EXPR_ERR, "before"},
        {"? R1==2", common::EXPR_ERR, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        copy_text(Status_Text, "before");
        EXPECT_EQ(run(c.line), c.rc);
        EXPECT_STREQ(Status_Text, c.text);
    }
}

TEST_F(Exec, AssignmentsToRegisters)
{
    // An assignment writes both the host's CTXT copy and the board's context word.
    EXPECT_EQ(run("R2 = 0x55"), common::NO_ERR);
    EXPECT_EQ(common::CTXT[common::CTXT_R0 + 2], 0x55u);
    EXPECT_EQ(ctx_word(common::CTXT_R0 + 2), 0x55u);
    EXPECT_STREQ(Status_Text, "0x00000055 = 85");

    // -2 is stored as its two's complement, 0xFFFFFFFE.
    EXPECT_EQ(run("r1=-2"), common::NO_ERR);
    EXPECT_EQ(ctx_word(common::CTXT_R0 + 1), 0xFFFFFFFEu);
    EXPECT_STREQ(Status_Text, "0xfffffffe = -2");

    // An F register: the DSP float, and its mantissa part in the R word.
    const std::uint32_t two = common::ieee2dsp(2.0f);
    // F3 receives the DSP float. R3 receives the same word shifted left 8, which drops its top
    // byte and keeps the low 24 bits as the mantissa view.
    EXPECT_EQ(run("F3=2.0"), common::NO_ERR);
    EXPECT_STREQ(Status_Text, "2.00000");
    EXPECT_EQ(ctx_word(common::CTXT_F0 + 3), two);
    EXPECT_EQ(ctx_word(common::CTXT_R0 + 3), two << 8);
    EXPECT_EQ(common::CTXT[common::CTXT_R0 + 3], two << 8);
    // The register symbols follow at the next command.
    EXPECT_EQ(run("? F3 * 2"), common::NO_ERR);
    EXPECT_STREQ(Status_Text, "4.00000");

    EXPECT_EQ(run("R0=1+"), common::EXPR_ERR);
    EXPECT_EQ(run("R0=1,2"), common::XTRA_ARG);
}

TEST_F(Exec, PcAssignmentMovesTheDisassemblyWindow)
{
    // 0x809808 lies inside the window 0x809800 to 0x809810, so Dasm_Addr stays. 0x809900 lies
    // outside, so the window moves to it.
    Dasm_Addr = 0x809800;
    Dasm_End = 0x809810;
    EXPECT_EQ(run("PC=0x809808"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809800u);
    EXPECT_EQ(common::PC_Appli, 0x809808u);
    EXPECT_EQ(run("pc=0x809900"), common::NO_ERR);
    EXPECT_EQ(Dasm_Addr, 0x809900u);
    EXPECT_EQ(common::PC_Appli, 0x809900u);
    EXPECT_EQ(ctx_word(common::CTXT_PC), 0x809900u);
}

TEST_F(Exec, AssignmentLeavesTheKernelsCycleCount)
{
    // The target halted, as a step or a load leaves it (the start-up lets
    // it run, and an assignment would halt it first), with the count of
    // its last run in the context that the debugger read.
    ASSERT_EQ(common::HALT_CPU(), common::NO_ERR);
    vboard::poke(*board, common::DEBUG_CTXT + common::CTXT_dT, 1234);
    ASSERT_EQ(common::getmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data()), common::NO_ERR);
    // Writing R0 back into the context leaves the dT word that was read earlier as 1234.
    EXPECT_EQ(run("R0=1"), common::NO_ERR);
    EXPECT_EQ(ctx_word(common::CTXT_dT), 1234u);
    EXPECT_EQ(ctx_word(common::CTXT_R0), 1u);
}

TEST_F(Exec, AssignmentsToMemoryWords)
{
    EXPECT_EQ(run("*0x809800=0x1234"), common::NO_ERR);
    EXPECT_EQ(word(0x809800), 0x1234u);
    // The status shows the address, the word in hex, and the word in decimal with a trailing
    // blank.
    EXPECT_STREQ(Status_Text, "*0x00809800=00001234 (4660) ");

    EXPECT_EQ(run("*0x809801 = -1"), common::NO_ERR);
    EXPECT_EQ(word(0x809801), 0xFFFFFFFFu);
    EXPECT_STREQ(Status_Text, "*0x00809801=ffffffff (-1) ");

    // A refused write is reported.
    EXPECT_EQ(run("*0xF00000=1"), common::HOST_PORT);

    // A memory word is an integer, whatever the address text begins with.
    ASSERT_EQ(common::xref_add("FRAME", 0x809810, 1, 2), common::NO_ERR);
    EXPECT_EQ(run("*FRAME=5"), common::NO_ERR);
    EXPECT_EQ(word(0x809810), 5u);
    // The address text does not parse, so nothing is written.
    EXPECT_EQ(run("*0x809800+ =5"), common::EXPR_ERR);
}

TEST_F(Exec, AssignmentsToSymbols)
{
    ASSERT_EQ(common::xref_add("COUNT", 3, 1, 1), common::NO_ERR);
    ASSERT_EQ(common::xref_add("FLAG", 0, 1, 1), common::NO_ERR);
    ASSERT_EQ(common::xref_add("GAIN", 0, 2, 1), common::NO_ERR);
    ASSERT_EQ(common::xref_add("ODD", 0, 4, 1), common::NO_ERR);
    // Finds the symbol's row by name. Each symbol's third xref_add argument is the numt that the
    // checks below read back.
    auto sym = [](const char* name) { return common::SYM[static_cast<std::size_t>(common::ref_offs(name))]; };

    // 3 + 4 gives 7, and the type stays integer.
    EXPECT_EQ(run("COUNT=COUNT+4"), common::NO_ERR);
    EXPECT_EQ(sym("COUNT").value, 7);
    EXPECT_EQ(sym("COUNT").numt, 1);

    // The first letter F makes the shown value a float; the symbol keeps
    // its integer type.
    EXPECT_EQ(run("FLAG=5"), common::NO_ERR);
    EXPECT_STREQ(Status_Text, "5.00000");
    EXPECT_EQ(sym("FLAG").value, 5);
    EXPECT_EQ(sym("FLAG").numt, 1);

    // A numt 2 symbol stores the bits of the float 3.0f.
    EXPECT_EQ(run("GAIN=3"), common::NO_ERR);
    EXPECT_EQ(sym("GAIN").numt, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(sym("GAIN").value), std::bit_cast<std::uint32_t>(3.0f));

    // A number type the evaluator cannot give leaves the symbol alone.
    EXPECT_EQ(run("ODD=1"), common::EXPR_ERR);
    EXPECT_EQ(sym("ODD").numt, 4);

    // A name with no symbol gives NO_REF.
    EXPECT_EQ(run("NOSUCH=1"), common::NO_REF);
}

// ---- Patches ------------------------------------------------------------------------

// The code words of a KAV5A list file, by address.
std::map<std::uint32_t, std::uint32_t> list_words(const fs::path& list)
{
    // Only lines that begin with two 0x numbers count as code words; every other line of the list
    // file is skipped.
    std::map<std::uint32_t, std::uint32_t> words;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0, value = 0;
        if (std::sscanf(line.c_str(), "0x%8x 0x%8x", &address, &value) == 2)
            words[address] = value;
    }
    return words;
}

TEST_F(Exec, PatchesWriteTheWordsKav5aWrites)
{
    test_files::write_file(dir / "P.ASM", "        .start  \"code\",0x809800\n"
                                          "        .sect   \"code\"\n"
                                          "        LDI     5,R0\n"
                                          "        MPYF3   *AR0,*AR1,R0\n"
                                          "||      ADDF3   R2,R3,R2\n"
                                          "        BZ      0x809810\n"
                                          "        .word   0x1234,-5\n"
                                          "        .end\n");
    // Runs KAV5A on P.ASM in the temporary directory, with no input and its output discarded. The
    // result must be a normal exit with status 0.
    const std::string command = "cd '" + dir.string() + "' && '" +
                                (fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a").string() +
                                "' P </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto expected = list_words(dir / "P.kav");
    ASSERT_EQ(expected.size(), 5u);

    // With the PC at 0x809802, "PATCH $" puts BZ at the same address as the list file does.
    common::CTXT[common::CTXT_PC] = 0x809802;
    store_context();
    // The four patch lines write the same five words at 0x809800 to 0x809804.
    EXPECT_EQ(run("ASM 0x809800 LDI 5,R0"), common::NO_ERR);
    EXPECT_EQ(run("patch 0x809801 MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,R2"), common::NO_ERR);
    EXPECT_EQ(run("PATCH $ BZ 0x809810"), common::NO_ERR);
    EXPECT_EQ(run("ASM 0x809803 .word 0x1234,-5"), common::NO_ERR);
    for (const auto& [address, value] : expected)
        EXPECT_EQ(word(address), value) << std::hex << address;
}

TEST_F(Exec, PatchDefinitionsAndFailures)
{
    const std::uint64_t moved = board->words_moved;
    // A .set line defines the symbol without writing a word, so words_moved stays the same.
    EXPECT_EQ(run("ASM LIMIT .set 100", 0), common::NO_ERR);
    EXPECT_EQ(board->words_moved, moved); // nothing written
    const int row = common::ref_offs("LIMIT");
    ASSERT_GE(row, 0);
    EXPECT_EQ(common::SYM[static_cast<std::size_t>(row)].value, 100);
    EXPECT_EQ(asmcore::asm_pass, 2);
    // The symbol serves the next patch; a second definition is refused.
    EXPECT_EQ(run("ASM 0x809800 LDI LIMIT,R0"), common::NO_ERR);
    // LDI with 100 gives 0x08600064, since 0x64 is 100, in the same form as LDI 5 gives
    // 0x08600005.
    EXPECT_EQ(word(0x809800), 0x08600064u);
    // A second definition of LIMIT is refused with MULT_REF.
    EXPECT_EQ(run("ASM LIMIT .set 5"), common::MULT_REF);

    // An address or its text missing, even when padded with blanks, gives MISS_ARG. A bad address
    // gives EXPR_ERR, and an unknown opcode gives BAD_OPCD.
    const struct {
        const char* line;
        MSGS rc;
    } cases[] = {
        {"ASM", common::MISS_ARG},
        {"ASM   ", common::MISS_ARG},
        {"ASM 0x809800", common::MISS_ARG},
        {"ASM 0x809800   ", common::MISS_ARG},
        {"ASM 0x809800+ NOP", common::EXPR_ERR},
        {"ASM 0x809800 FROB R0", common::BAD_OPCD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), c.rc);
    }
    // Blanks in front of the word do not make the word the address.
    EXPECT_EQ(Patch_Asm("  ASM 0x809801 NOP"), common::NO_ERR);
    EXPECT_EQ(word(0x809801), 0x0C800000u);
}

TEST_F(Exec, LongPatchLineStaysAsTypedForTab)
{
    // Longer than 60 characters and ending in a comment.
    const std::string line = "PATCH 0x809801 MPYF3 *AR0,*AR1,R0 || ADDF3 R2,R3,R2 ; the long one";
    ASSERT_GT(line.size(), 60u);
    EXPECT_EQ(run(line), common::NO_ERR);
    // Last_Cmd keeps the whole line, comment included, and the parallel pair still reaches the
    // board as 0x801AC1C0.
    EXPECT_EQ(std::string(Last_Cmd), line);
    EXPECT_EQ(word(0x809801), 0x801AC1C0u);
}

} // namespace
