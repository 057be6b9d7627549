// KAV5D's breakpoints, runs and steps on a private virtual board, with
// programs assembled by kav5a and loaded through the kernel: the memory map
// and the breakpoint table as tables of cases, the breakpoint box on
// screen, runs to a breakpoint and runs stopped by a key (also at the very
// poll of the stop), repeat blocks, steps over calls, step sequences and
// their failures, what a lost link or a patch leaves in target memory, the
// MM and expression pop-ups, and the End key in a real terminal, which
// leaves the program running.
#include "kav5d_fixture.h"

#include "debugger/exec.h"
#include "debugger/runctl.h"
#include "platform/console_testing.h"

#include "COMMON/dspfloat.h"
#include "vboard/residency.h"

#include "support/temp_folder.h"
#include "tmux_pane.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace debugger;
using kav5d_test::Kav5dTest;
using test_files::read_file;
using test_files::write_file;
namespace fs = std::filesystem;

namespace {

const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav5d";

namespace keys = platform::scan;
namespace keyword = platform::keyword;
constexpr uint32_t CODE = 0x809900; // where the test programs start
constexpr uint32_t CTX = vboard::kContextAddress;
constexpr uint32_t NOP_WORD = 0x0C800000;
constexpr uint32_t UNREACHED = CODE + 0x40; // a word no test program reaches
constexpr uint16_t KEY_X = keys::X << 8 | 'x';
constexpr uint16_t KEY_END = keys::END << 8;

// The port as the virtual board answers it, with a look at the board after
// every status read: the running program advances only at those. A test
// may pull the cable for a while: the board then sees no write, and every
// read finds the acknowledge line inactive. Accesses made while the port
// is not claimed are counted.
struct Wire {
    vboard::Board* board = nullptr;
    std::function<void()> on_status_read;
    std::function<bool(uint16_t address, bool write)> unplugged;
    bool claimed = false;
    int unclaimed = 0;
};

uint8_t wire_in(void* ctx, uint16_t address)
{
    auto& w = *static_cast<Wire*>(ctx);
    w.unclaimed += w.claimed ? 0 : 1;
    if (address < 0x378 || address > 0x37A)
        return 0xFF;
    if (w.unplugged && w.unplugged(address, false))
        return 0xFF; // HPACK (status bit 3) high: inactive
    const uint8_t value = vboard::port_in(*w.board, static_cast<uint16_t>(address - 0x378));
    if (address == 0x379 && w.on_status_read)
        w.on_status_read();
    return value;
}

void wire_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& w = *static_cast<Wire*>(ctx);
    w.unclaimed += w.claimed ? 0 : 1;
    if (w.unplugged && w.unplugged(address, true))
        return;
    if (address >= 0x378 && address <= 0x37A)
        vboard::port_out(*w.board, static_cast<uint16_t>(address - 0x378), value);
}

void wire_claim(void* ctx) { static_cast<Wire*>(ctx)->claimed = true; }
void wire_release(void* ctx) { static_cast<Wire*>(ctx)->claimed = false; }

std::string program_text(const std::vector<std::string>& lines)
{
    std::string text = "        .start  \"code\",0x809900\n        .sect   \"code\"\n        .entry\n";
    for (const std::string& l : lines)
        text += l + "\n";
    return text + "        .end\n";
}

std::string screen() { return platform::screen_text_utf8(); }

// The text on the status line, trailing blanks cut.
std::string status_text()
{
    const std::string row = platform::headless_line(Win_Cmd->y + Win_Cmd->h - 3);
    std::string text = row.substr(static_cast<std::size_t>(Win_Cmd->x), static_cast<std::size_t>(Win_Cmd->w - 2));
    return text.erase(text.find_last_not_of(' ') + 1);
}

struct RunCtl : Kav5dTest {
    Wire wire;

    void SetUp() override
    {
        Kav5dTest::SetUp();
        start_and_wait(25);
        attach(*board);
    }

    void TearDown() override
    {
        platform::headless_on_key_wait(nullptr);
        Kav5dTest::TearDown();
    }

    void attach(vboard::Board& b)
    {
        wire.board = &b;
        platform::set_port_backend({wire_in, wire_out, &wire, wire_claim, wire_release});
    }

    // Assembles the lines with kav5a into the list file name.KAV.
    void assemble(const std::string& name, const std::vector<std::string>& lines)
    {
        write_file(dir / (name + ".ASM"), program_text(lines));
        const std::string cmd = "cd '" + dir.string() + "' && '" + kAssembler.string() + "' " + name +
                                " > kav5a.out 2>&1 < /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "kav5a.out");
    }

    // Assembles the lines and loads the list file with the LOAD command,
    // which first halts the program that the start-up left running: the PC
    // at the program's entry, CODE.
    void load(const std::string& name, const std::vector<std::string>& lines)
    {
        assemble(name, lines);
        if (HasFatalFailure())
            return;
        std::string line = "LOAD " + name;
        ASSERT_EQ(Do_Command(line.data(), 1), common::NO_ERR);
        ASSERT_FALSE(running());
        ASSERT_EQ(common::PC_Appli, CODE);
        ASSERT_EQ(ctx(common::CTXT_PC), CODE);
        ASSERT_EQ(common::getmem(CTX, common::CTXT_WORDS, common::CTXT.data()), common::NO_ERR);
    }

    uint32_t peek(uint32_t a) const { return vboard::peek(*wire.board, a); }
    uint32_t ctx(uint32_t i) const { return peek(CTX + i); }
    bool running() const { return wire.board->run == vboard::RunState::Running; }

    // Each key wait gets this key, once the hook has seen the screen.
    void answer_waits(uint16_t key, std::function<void()> seen = {})
    {
        platform::headless_on_key_wait([key, seen] {
            if (seen)
                seen();
            platform::headless_push_key(key);
        });
    }

    // Pulls the cable while the host sends one word, the first it begins
    // once `due` says so, until the host gives that word up: the board never
    // sees the word, and the link is in step again afterwards. `watch` sees
    // every port access first.
    void lose_one_word(std::function<bool()> due, std::function<void()> watch = {})
    {
        enum Phase { waiting, out, polled, back };
        auto phase = std::make_shared<Phase>(waiting);
        wire.unplugged = [phase, due, watch](uint16_t address, bool write) {
            if (watch)
                watch();
            if (*phase == waiting && write && address == 0x378 && due())
                *phase = out; // the word's first byte
            else if (*phase == out && !write && address == 0x379)
                *phase = polled; // the host waits for the acknowledge
            else if (*phase == polled && write && address == 0x37A)
                *phase = back; // and gives up: its idle control reaches the board
            return *phase == out || *phase == polled;
        };
    }

    // The word the host begins `after` words after the target stopped
    // itself in a run: the stop shows at the port access after it.
    void lose_word_after_stop(int64_t after)
    {
        auto stopped_at = std::make_shared<int64_t>(-1);
        auto seen_running = std::make_shared<bool>(false);
        const auto moved = [this] { return static_cast<int64_t>(wire.board->words_moved); };
        lose_one_word([stopped_at, after, moved] { return *stopped_at >= 0 && moved() == *stopped_at + after; },
                      [this, stopped_at, seen_running, moved] {
                          if (running())
                              *seen_running = true;
                          else if (*seen_running && *stopped_at < 0)
                              *stopped_at = moved();
                      });
    }

    std::vector<uint32_t> table() const
    {
        std::vector<uint32_t> rows;
        for (int i = 0; i < BP_Count; ++i)
            rows.push_back(BP_Table[static_cast<std::size_t>(i)].addr);
        return rows;
    }
};

// ---- Memory map -------------------------------------------------------------------

TEST(MemMap, DecidesEveryWordOfARange)
{
    struct Case {
        uint32_t first, last;
        common::MSGS rc;
    };
    using common::NO_ERR;
    using common::OUT_MAP;
    const Case cases[] = {
        {0x808000, 0x808000, NO_ERR},   {0x808001, 0x808001, OUT_MAP},  {0x800000, 0x800000, OUT_MAP},
        {0xF00000, 0xF00000, NO_ERR},   {0x000000, 0x000FFF, NO_ERR},   {0x809800, 0x809FFF, NO_ERR},
        {0x808042, 0x808046, NO_ERR},   {0x808064, 0x808064, NO_ERR},   {0x808065, 0x808065, OUT_MAP},
        {0x1709FFE, 0x1709FFE, NO_ERR}, {0x1709FFF, 0x1709FFF, OUT_MAP}, {0xFEFFFFFF, 0xFEFFFFFF, OUT_MAP},
        {0xFF000000, 0xFFFFFFFF, NO_ERR}, // in no row at all
        {0x001000, 0x7FFFFF, NO_ERR},   {0x80A000, 0xFFFFFF, NO_ERR},
        // Ranges that cross rows into reserved words.
        {0x807FFF, 0x808000, OUT_MAP},  {0x808000, 0x808004, OUT_MAP},  {0x8097F0, 0x809800, OUT_MAP},
        {0x001000, 0x800000, OUT_MAP},  {0x809C00, 0x1709FFF, OUT_MAP}, {0x000000, 0xFFFFFFFF, OUT_MAP},
        // Ranges that wrap round the address space.
        {0x809800, 0x8097FF, OUT_MAP},  {0xFFFFFFFF, 0x000000, OUT_MAP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check_Mem_Map(c.first, c.last), c.rc) << std::hex << c.first << ".." << c.last;

    // The peripheral page: 32 registers, every other word reserved.
    int valid = 0;
    for (uint32_t a = 0x808000; a < 0x808070; ++a)
        valid += Check_Mem_Map(a, a) == NO_ERR ? 1 : 0;
    EXPECT_EQ(valid, 32);
    EXPECT_EQ(Mem_Map[MEM_MAP_ROWS - 1].length, 0u);
}

// ---- Breakpoint table -------------------------------------------------------------

TEST_F(RunCtl, SetRefusesReservedWordsAndTheSlotsOfDelayedBranches)
{
    // Each branch followed by four NOPs; a breakpoint 1 to 3 words after a
    // delayed one would land in its slots.
    struct Case {
        const char* branch;
        bool delayed;
    };
    const Case cases[] = {
        {"BRD     main", true},  {"BZD     main", true},  {"BNED    R1", true},      {"DBNZD   AR1,main", true},
        {"BR      main", false}, {"BZ      main", false}, {"CALL    main", false},   {"CALLNZ  main", false},
        {"DBNZ    AR1,main", false},
    };
    std::vector<std::string> lines = {"main    NOP"};
    for (const Case& c : cases) {
        lines.push_back("        " + std::string(c.branch));
        for (int i = 0; i < 4; ++i)
            lines.push_back("        NOP");
    }
    load("SLOTS", lines);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t at = CODE + 1 + 5 * static_cast<uint32_t>(i);
        for (uint32_t k = 1; k <= 4; ++k) {
            const common::MSGS want = cases[i].delayed && k <= 3 ? common::DELAYED_ERR : common::NO_ERR;
            EXPECT_EQ(Set_Breakpoint(at + k), want) << cases[i].branch << " +" << k;
        }
        ASSERT_EQ(Clear_Breakpoint(0), common::NO_ERR);
    }

    // The words themselves, one to three words before a breakpoint at
    // 0x809805: every form of the delayed patterns, and their plain kin.
    struct Raw {
        uint32_t word;
        bool delayed;
    };
    const Raw raws[] = {
        {0x61000000, true},  {0x61FFFFFF, true},  {0x68200000, true},  {0x6A3F0001, true},
        {0x6C200000, true},  {0x6FFFFFFF, true},  {0x60000000, false}, {0x68000000, false},
        {0x6A1F0000, false}, {0x6C000000, false}, {0x62000000, false}, {0x70000000, false},
        {0x72000000, false}, {0x74000008, false},
    };
    for (const Raw& r : raws) {
        for (uint32_t at = 0x809802; at <= 0x809804; ++at) {
            const std::vector<uint32_t> words = {at == 0x809802 ? r.word : NOP_WORD,
                                                 at == 0x809803 ? r.word : NOP_WORD,
                                                 at == 0x809804 ? r.word : NOP_WORD, NOP_WORD};
            ASSERT_EQ(common::putmem(0x809802, 4, words.data()), common::NO_ERR);
            EXPECT_EQ(Set_Breakpoint(0x809805), r.delayed ? common::DELAYED_ERR : common::NO_ERR)
                << std::hex << r.word << " at " << at;
            ASSERT_EQ(Clear_Breakpoint(0), common::NO_ERR);
        }
    }

    EXPECT_EQ(Set_Breakpoint(0x808001), common::OUT_MAP);
    EXPECT_EQ(Set_Breakpoint(0x800000), common::OUT_MAP);
    EXPECT_EQ(BP_Count, 0);

    // Setting an address twice keeps one row; the row holds the word there,
    // and nothing is written to the target. The program's last NOP follows
    // a branch that is not delayed.
    const uint32_t last = CODE + 5 * static_cast<uint32_t>(std::size(cases));
    ASSERT_EQ(Set_Breakpoint(last), common::NO_ERR);
    ASSERT_EQ(Set_Breakpoint(last), common::NO_ERR);
    EXPECT_EQ(table(), std::vector<uint32_t>{last});
    EXPECT_EQ(BP_Table[0].code, NOP_WORD);
    EXPECT_EQ(peek(last), NOP_WORD);
    EXPECT_EQ(Is_Breakpoint(last), 1);
    EXPECT_EQ(Is_Breakpoint(last - 1), 0);

    for (uint32_t a = 0x809A00; BP_Count < BP_MAX; a += 4)
        ASSERT_EQ(Set_Breakpoint(a), common::NO_ERR);
    EXPECT_EQ(Set_Breakpoint(0x809B00), common::TOO_MANY_BRKPT);
    EXPECT_EQ(BP_Count, BP_MAX);
}

TEST_F(RunCtl, ClearingKeepsTheOrderOfTheOthers)
{
    for (uint32_t a : {0x809A10u, 0x809A04u, 0x809A20u, 0x809A08u, 0x809A30u})
        ASSERT_EQ(Set_Breakpoint(a), common::NO_ERR);
    EXPECT_EQ(Clear_Breakpoint(0x809A20), common::NO_ERR);
    EXPECT_EQ(table(), (std::vector<uint32_t>{0x809A10, 0x809A04, 0x809A08, 0x809A30}));
    EXPECT_EQ(Clear_Breakpoint(0x809A20), common::NO_BRKPT);
    EXPECT_EQ(Clear_Breakpoint(0x809A10), common::NO_ERR);
    EXPECT_EQ(table(), (std::vector<uint32_t>{0x809A04, 0x809A08, 0x809A30}));
    EXPECT_EQ(Clear_Breakpoint(0), common::NO_ERR);
    EXPECT_EQ(BP_Count, 0);
}

TEST_F(RunCtl, BoxListsEveryEntryOnScreen)
{
    EXPECT_EQ(Show_Breakpoints(), common::NO_ERR); // none: no box, no key wait
    for (int entries : {1, 21, 32}) {
        SCOPED_TRACE(entries);
        ASSERT_EQ(Clear_Breakpoint(0), common::NO_ERR);
        for (int i = 0; i < entries; ++i)
            ASSERT_EQ(Set_Breakpoint(0x809A00 + 4 * static_cast<uint32_t>(i)), common::NO_ERR);
        const std::string before = screen();
        std::string shown;
        int frame_attr = 0;
        answer_waits(KEY_X, [&] {
            shown = screen();
            frame_attr = cell(22, 29).attr;
        });
        ASSERT_EQ(Show_Breakpoints(), common::NO_ERR);
        const std::string name = "runctl_box_" + std::to_string(entries) + ".txt";
        if (std::getenv("KAV5D_WRITE_EXPECTED"))
            write_file(kExpected / name, shown);
        EXPECT_EQ(shown, read_file(kExpected / name)) << name;
        EXPECT_EQ(frame_attr, 0x0F); // the box is active
        EXPECT_EQ(screen(), before); // closed: the screen as it was
        EXPECT_EQ(platform::kbhit(), 0); // the key was read
    }
}

// ---- Runs -------------------------------------------------------------------------

const std::vector<std::string> kCountLoop = {
    "main    LDI     0,R0",      // +0
    "loop    ADDI    1,R0",      // +1
    "        CMPI    1000,R0",   // +2
    "        BNE     loop",      // +3
    "        LDF     2.5,R1",    // +4
    "done    NOP",               // +5
    "        NOP",               // +6
    "        BR      main",      // +7
};

TEST_F(RunCtl, RunStopsAtABreakpoint)
{
    load("COUNT", kCountLoop);
    board->cpu.budget = 100; // the run lasts many status reads
    const uint32_t done = CODE + 5;
    ASSERT_EQ(Set_Breakpoint(done), common::NO_ERR);
    bool planted_while_running = false, seen_running = false;
    std::string shown;
    wire.on_status_read = [&] {
        if (running()) {
            seen_running = true;
            planted_while_running = peek(done) == BP_Opcode;
            shown = status_text();
        }
    };
    ASSERT_EQ(Run_With_BP(), common::NO_ERR);
    EXPECT_TRUE(seen_running);
    EXPECT_TRUE(planted_while_running);
    EXPECT_EQ(shown, RUNNING_TEXT);
    EXPECT_EQ(peek(done), NOP_WORD);
    EXPECT_FALSE(running());
    EXPECT_EQ(common::PC_Appli, done);
    EXPECT_EQ(common::CTXT[common::CTXT_PC], done);
    EXPECT_EQ(ctx(common::CTXT_PC), done);
    EXPECT_EQ(ctx(8), 1000u);
    // What the CPU window shows: the run from the loop to the stop, the
    // first instruction having been stepped before it, the breakpoint
    // word's own cycles not counted.
    EXPECT_EQ(common::CTXT[common::CTXT_dT] - common::dT_Test_NOP, 1000u * 6 + 1);
    ASSERT_EQ(Update_Regs(), common::NO_ERR);
    EXPECT_NE(screen().find("_dT  00001771"), std::string::npos) << screen();
    EXPECT_EQ(status_text(), "");
    EXPECT_FALSE(BP_Table[0].planted);
}

TEST_F(RunCtl, KeyStopsAFreeRunAndStaysPending)
{
    load("COUNT", kCountLoop);
    ASSERT_EQ(Set_Breakpoint(CODE + 5), common::NO_ERR); // a free run plants nothing
    bool planted = false;
    wire.on_status_read = [&] { planted = planted || peek(CODE + 5) == BP_Opcode; };
    platform::headless_push_key_after(3, KEY_X);
    wire.unclaimed = 0;
    ASSERT_EQ(Run_Free(), common::NO_ERR);
    EXPECT_EQ(wire.unclaimed, 0) << "the run, its polls and the halt hold the board";
    EXPECT_FALSE(planted);
    EXPECT_FALSE(running());
    EXPECT_EQ(platform::bioskey(1), KEY_X);
    // Stopped wherever the kernel halted it, inside the loop.
    EXPECT_EQ(common::PC_Appli, ctx(common::CTXT_PC));
    EXPECT_GE(common::PC_Appli, CODE + 1);
    EXPECT_LE(common::PC_Appli, CODE + 7);
    EXPECT_EQ(status_text(), "");
}

TEST_F(RunCtl, KeyAtThePollOfTheStopLeavesTheLinkInStep)
{
    // The processor advances by its budget at each status read: the stop
    // comes at the second of a pass's three reads, which therefore does
    // not see the notice three times, while a key is already waiting. End
    // too finds the notice first, and stays for the editor.
    std::vector<std::string> lines = {"main    NOP"};
    for (int i = 0; i < 20; ++i)
        lines.push_back("        NOP");
    const uint32_t bp = CODE + 15;
    for (uint16_t key : {KEY_X, KEY_END}) {
        SCOPED_TRACE(key);
        load("STRAIGHT", lines);
        ASSERT_EQ(Clear_Breakpoint(0), common::NO_ERR);
        ASSERT_EQ(Set_Breakpoint(bp), common::NO_ERR);
        board->cpu.budget = 10;
        platform::headless_push_key(key);
        wire.unclaimed = 0;
        ASSERT_EQ(Run_With_BP(), common::NO_ERR);
        EXPECT_EQ(wire.unclaimed, 0) << "the look for the notice beside the key holds the board";
        EXPECT_EQ(common::PC_Appli, bp); // a stop by the target: turned back onto the breakpoint
        EXPECT_EQ(ctx(common::CTXT_PC), bp);
        EXPECT_EQ(peek(bp), NOP_WORD);
        EXPECT_EQ(platform::bioskey(0), key); // the key is left for the editor
        // The next command finds the link in step.
        ASSERT_EQ(Single_Step(1), common::NO_ERR);
        EXPECT_EQ(common::PC_Appli, bp + 1);
        uint32_t word = 0;
        EXPECT_EQ(common::getmem(CODE, 1, &word), common::NO_ERR);
        EXPECT_EQ(word, NOP_WORD);
    }
}

// A repeat block of five passes; RS = +4, RE = +5.
const std::vector<std::string> kRepeat = {
    "main    LDI     0,R0",      // +0
    "        LDI     0,R1",      // +1
    "        LDI     4,RC",      // +2
    "        RPTB    last",      // +3
    "        ADDI    1,R0",      // +4
    "last    ADDI    R0,R1",     // +5
    "done    NOP",               // +6
    "        NOP",               // +7
};

TEST_F(RunCtl, BreakpointsInARepeatBlockLeaveItsResultsAlone)
{
    const uint32_t rs = CODE + 4, re = CODE + 5, done = CODE + 6;
    // R0, RC and the repeat bit as the context block holds them at a stop
    // shown at RE.
    struct AtRe {
        uint32_t r0, rc, rm;
        bool operator==(const AtRe&) const = default;
    };
    struct Outcome {
        uint32_t r0, r1, rc, rm;
        std::vector<AtRe> stops;
        int warnings;
    };
    auto run_to_done = [&](std::vector<uint32_t> extra) -> Outcome {
        reset_breakpoints();
        load("REPEAT", kRepeat);
        for (uint32_t a : extra)
            EXPECT_EQ(Set_Breakpoint(a), common::NO_ERR);
        EXPECT_EQ(Set_Breakpoint(done), common::NO_ERR);
        Outcome o{};
        answer_waits(KEY_X, [&] {
            if (status_text() == common::Error_Strg(common::RPTB_ERR))
                ++o.warnings;
        });
        for (int runs = 0; runs < 20 && common::PC_Appli != done; ++runs) {
            EXPECT_EQ(Run_With_BP(), common::NO_ERR);
            if (platform::kbhit())
                platform::bioskey(0); // the key that dismissed the warning
            if (common::PC_Appli == re)
                o.stops.push_back({ctx(8), ctx(common::CTXT_RC), ctx(common::CTXT_ST) & 0x100});
        }
        EXPECT_EQ(common::PC_Appli, done);
        o.r0 = ctx(8);
        o.r1 = ctx(9);
        o.rc = ctx(common::CTXT_RC);
        o.rm = ctx(common::CTXT_ST) & 0x100;
        return o;
    };
    const Outcome plain = run_to_done({});
    EXPECT_EQ(plain.r0, 5u);
    EXPECT_EQ(plain.r1, 15u);
    EXPECT_EQ(plain.rc, 0xFFFFFFFFu);
    EXPECT_EQ(plain.rm, 0u);
    EXPECT_EQ(ctx(common::CTXT_RS), rs); // LOAD leaves RS and RE as they are
    EXPECT_EQ(ctx(common::CTXT_RE), re);

    // Each pass stops before its end test: RC as it was, the repeat bit on;
    // the last pass stops with the block ended.
    const Outcome at_re = run_to_done({re});
    const std::vector<AtRe> passes = {{1, 4, 0x100}, {2, 3, 0x100}, {3, 2, 0x100}, {4, 1, 0x100},
                                      {5, 0xFFFFFFFF, 0}};
    EXPECT_EQ(at_re.stops, passes);
    EXPECT_EQ(at_re.warnings, 0);

    // With RS-1 too, the stop at RPTB itself comes back with the PC at RS,
    // which RS already held: it is taken for the end of a pass, the case
    // the warning is about. Every stop at RS shows it.
    const Outcome both = run_to_done({re, rs - 1});
    std::vector<AtRe> misread = {{0, 5, 0x100}};
    misread.insert(misread.end(), passes.begin(), passes.end());
    EXPECT_EQ(both.stops, misread);
    EXPECT_EQ(both.warnings, 5);
    for (const Outcome& o : {at_re, both}) {
        EXPECT_EQ(o.r0, plain.r0);
        EXPECT_EQ(o.r1, plain.r1);
        EXPECT_EQ(o.rc, plain.rc);
        EXPECT_EQ(o.rm, plain.rm);
    }
}

// Words the link carries from a stop at a breakpoint to the first write
// into the context: the stop notice, the removal of the one breakpoint word
// (a write is four header words and its word) and the read of the context.
constexpr int64_t kStopToFirstWrite = 1 + (4 + 1) + (4 + common::CTXT_WORDS);
constexpr int64_t kOneWordWrite = 4 + 1;

TEST_F(RunCtl, LostRepeatWriteFailsTheRunAndLeavesTheSavedContext)
{
    const uint32_t rs = CODE + 4, re = CODE + 5;
    // The first stop at RE: the kernel saved the PC back at RS and RC 3.
    struct Case {
        const char* word;
        int64_t after;  // words from the stop to the lost one
        uint32_t rc;    // what the context block holds then
    };
    const Case cases[] = {{"RC", kStopToFirstWrite, 3}, {"ST", kStopToFirstWrite + kOneWordWrite, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        reset_breakpoints();
        load("REPEAT", kRepeat);
        ASSERT_EQ(Set_Breakpoint(re), common::NO_ERR);
        lose_word_after_stop(c.after);
        EXPECT_EQ(Run_With_BP(), common::XMIT_ERR);
        wire.unplugged = nullptr;
        EXPECT_EQ(ctx(common::CTXT_PC), rs); // not turned back to RE
        EXPECT_EQ(ctx(common::CTXT_RC), c.rc);
        EXPECT_EQ(peek(re), BP_Table[0].code);
        uint32_t word = 0;
        EXPECT_EQ(common::getmem(CTX, 1, &word), common::NO_ERR); // the link is in step
    }
}

// ---- Steps --------------------------------------------------------------------------

const std::vector<std::string> kCalls = {
    "main    NOP",               // +0
    "        CALL    sub",       // +1
    "        NOP",               // +2
    "        NOP",               // +3
    "        NOP",               // +4
    "        NOP",               // +5
    "        BR      main",      // +6
    "sub     LDI     42,R0",     // +7
    "        RETS",              // +8
};

TEST_F(RunCtl, StepOverRunsOverACallAndStepsAnythingElse)
{
    load("CALLS", kCalls);
    int waits = 0;
    answer_waits(KEY_X, [&] { ++waits; });
    ASSERT_EQ(Step_Over(1), common::NO_ERR);
    EXPECT_EQ(platform::bioskey(0), KEY_X); // it waits for a key at the end
    EXPECT_EQ(common::PC_Appli, CODE + 1);
    EXPECT_EQ(ctx(common::CTXT_dT) - common::dT_Test_NOP, 1u);

    ASSERT_EQ(Step_Over(1), common::NO_ERR);
    EXPECT_EQ(platform::bioskey(0), KEY_X);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(common::PC_Appli, CODE + 2);
    EXPECT_EQ(ctx(common::CTXT_PC), CODE + 2);
    EXPECT_EQ(ctx(8), 42u);
    // The run from the call's target back (LDI, RETS), and 3 for the call.
    const uint32_t shown = 1 + 4 + 3;
    EXPECT_EQ(common::CTXT[common::CTXT_dT] - common::dT_Test_NOP, shown);
    EXPECT_EQ(ctx(common::CTXT_dT) - common::dT_Test_NOP, shown);
    EXPECT_EQ(BP_Count, 0);
    EXPECT_EQ(peek(CODE + 2), NOP_WORD);
    EXPECT_EQ(status_text(), PROMPT_TEXT);
}

TEST_F(RunCtl, StepOverOfARunningTargetStepsFromWhereItRuns)
{
    // The window still shows the call, but the target runs on in its spin.
    load("SPIN",
         {"main    NOP", "        CALL    sub", "        NOP", "spin    BR      spin", "sub     RETS"});
    const uint32_t spin = CODE + 3;
    ASSERT_EQ(common::putmem(CTX + common::CTXT_PC, 1, &spin), common::NO_ERR);
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    ASSERT_TRUE(running());
    common::PC_Appli = CODE + 1;
    // A run over the call would never come back from the spin: a key stops
    // it, so that the fault shows as a stopped run.
    auto stopped = std::make_shared<bool>(false);
    wire.on_status_read = [this, stopped] {
        if (BP_Count > 0 && running() && !*stopped) {
            *stopped = true;
            platform::headless_push_key(KEY_X);
        }
    };
    answer_waits(KEY_X);
    ASSERT_EQ(Step_Over(1), common::NO_ERR);
    EXPECT_EQ(platform::bioskey(0), KEY_X); // the wait at its end
    EXPECT_FALSE(running());
    EXPECT_EQ(common::PC_Appli, spin);
    EXPECT_EQ(ctx(common::CTXT_PC), spin);
    EXPECT_EQ(BP_Count, 0);
}

TEST_F(RunCtl, StepSequencesStopAtBreakpointsAndCountDown)
{
    load("CALLS", kCalls);
    ASSERT_EQ(Set_Breakpoint(CODE + 7), common::NO_ERR);
    // XN 5 from main: NOP, CALL, then the breakpoint at sub ends it early.
    ASSERT_EQ(Single_Step(5), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, CODE + 7);
    EXPECT_EQ(ctx(common::CTXT_PC), CODE + 7);
    EXPECT_EQ(status_text(), "5  4"); // after the first step
    EXPECT_EQ(peek(CODE + 7), BP_Table[0].code);
    // XN 0 makes no step.
    ASSERT_EQ(Single_Step(0), common::NO_ERR);
    EXPECT_EQ(ctx(common::CTXT_PC), CODE + 7);
    // From a breakpoint the sequence goes on: LDI, RETS.
    ASSERT_EQ(Single_Step(2), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, CODE + 2);
    // A key stops a sequence after its step and stays pending.
    platform::headless_push_key(KEY_X);
    EXPECT_EQ(Single_Step(3), common::USER_STOP);
    EXPECT_EQ(common::PC_Appli, CODE + 3);
    EXPECT_EQ(platform::bioskey(0), KEY_X);
}

TEST_F(RunCtl, StepUntilReachesItsAddressPastBreakpoints)
{
    load("CALLS", kCalls);
    ASSERT_EQ(Set_Breakpoint(CODE + 7), common::NO_ERR);
    ASSERT_EQ(Step_Until(CODE + 3), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, CODE + 3);
    EXPECT_EQ(ctx(8), 42u); // through the subroutine, breakpoint and all
    EXPECT_EQ(status_text(), "");
    // A key ends it where it is.
    platform::headless_push_key(KEY_X);
    EXPECT_EQ(Step_Until(CODE + 6), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, CODE + 4);
    EXPECT_EQ(platform::bioskey(0), KEY_X);
}

TEST_F(RunCtl, StepOverWhoseCycleCountIsLostFails)
{
    load("CALLS", kCalls);
    ASSERT_EQ(Single_Step(1), common::NO_ERR);
    ASSERT_EQ(common::PC_Appli, CODE + 1); // at the CALL
    answer_waits(KEY_X);
    // The stop behind the call writes its PC back, then the cycle count.
    lose_word_after_stop(kStopToFirstWrite + kOneWordWrite);
    EXPECT_EQ(Step_Over(1), common::XMIT_ERR);
    wire.unplugged = nullptr;
    EXPECT_EQ(ctx(common::CTXT_PC), CODE + 2); // the run itself went
    EXPECT_EQ(ctx(common::CTXT_dT) + 3, common::CTXT[common::CTXT_dT]); // the kernel kept its own count
    EXPECT_EQ(peek(CODE + 2), NOP_WORD);
}

// The LOAD command's first transfers: two halts (each its command word and
// the kernel's answer), the context's four defaults, one write each, then
// a run and a halt. A transfer lost among them ends the command before the
// file is read.
TEST_F(RunCtl, LoadWhosePreStepIsCutShortLoadsNothing)
{
    assemble("STRAIGHT", {"main    NOP", "        NOP"});
    struct Case {
        const char* what;
        int64_t after; // words from the command's start to the lost one
        common::MSGS rc;
    };
    const int64_t halts = 2 * 2;
    const Case cases[] = {
        {"SP", halts, common::XMIT_ERR},
        {"IE", halts + 3 * kOneWordWrite, common::XMIT_ERR},
        {"RUN", halts + 4 * kOneWordWrite, common::XMIT_ERR},
        {"HALT", halts + 4 * kOneWordWrite + 1, common::RECV_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vboard::poke(*board, CODE, 0);
        const auto start = static_cast<int64_t>(board->words_moved);
        lose_one_word([this, start, after = c.after] {
            return static_cast<int64_t>(wire.board->words_moved) == start + after;
        });
        std::string line = "LOAD STRAIGHT";
        EXPECT_EQ(Do_Command(line.data(), 1), c.rc);
        wire.unplugged = nullptr;
        EXPECT_EQ(peek(CODE), 0u);
    }
    std::string line = "LOAD STRAIGHT";
    ASSERT_EQ(Do_Command(line.data(), 1), common::NO_ERR);
    EXPECT_EQ(peek(CODE), NOP_WORD);
    EXPECT_EQ(ctx(common::CTXT_SP), common::SP_DFLT);
}

TEST_F(RunCtl, StepSequencesEndOnADeadLink)
{
    load("CALLS", kCalls);
    struct Case {
        const char* what;
        std::function<common::MSGS()> run;
        int64_t words; // that still cross the link
    };
    const Case cases[] = {
        {"XG", [] { return Step_Until(0x809FF0); }, 0},
        {"XN", [] { return Single_Step(10); }, 0},
        {"FSTEP on a word", [] { return Step_Over(1); }, 5}, // the read of the word, then the step fails
    };
    for (const Case& c : cases) {
        vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved) + c.words;
        const common::MSGS rc = c.run();
        EXPECT_NE(rc, common::NO_ERR) << c.what;
        EXPECT_NE(rc, common::USER_STOP) << c.what;
        vboard::faults(*board).dead_after_words = -1;
    }
    // FSTEP over a call whose run cannot start.
    ASSERT_EQ(Single_Step(1), common::NO_ERR);
    ASSERT_EQ(common::PC_Appli, CODE + 1);
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved) + 8;
    EXPECT_NE(Step_Over(1), common::NO_ERR);
    vboard::faults(*board).dead_after_words = -1;
    EXPECT_EQ(peek(CODE + 2), NOP_WORD);
}

TEST_F(RunCtl, LostStepIsShownAndEndsTheSequence)
{
    load("CALLS", kCalls);
    vboard::faults(*board).no_ack_step = true;
    std::string shown;
    answer_waits(KEY_X, [&] { shown = status_text(); });
    EXPECT_EQ(Single_Step(3), common::USER_STOP);
    EXPECT_EQ(shown, common::Error_Strg(common::Recover1));
    EXPECT_EQ(platform::bioskey(0), KEY_X);
    EXPECT_FALSE(running()); // the recovery halted the runaway program
    EXPECT_EQ(common::PC_Appli, ctx(common::CTXT_PC));
}

// ---- Failures and what they leave in target memory ---------------------------------

TEST_F(RunCtl, FailedHaltTakesTheKeyAndTheBreakpointWords)
{
    load("COUNT", kCountLoop);
    ASSERT_EQ(Set_Breakpoint(UNREACHED), common::NO_ERR);
    vboard::faults(*board).no_ack_halt = true;
    platform::headless_push_key_after(3, KEY_X);
    EXPECT_EQ(Run_With_BP(), common::RECV_ERR);
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(status_text(), "");
    EXPECT_TRUE(running()); // the halt never came
    EXPECT_EQ(peek(UNREACHED), 0u);
    EXPECT_FALSE(BP_Table[0].planted);
}

TEST_F(RunCtl, RunThatCannotStartTakesItsBreakpointWordsOut)
{
    load("COUNT", kCountLoop);
    const uint32_t bp = CODE + 5;
    ASSERT_EQ(Set_Breakpoint(bp), common::NO_ERR);
    // The cable is out from the first word after the planting (RUN) until
    // the run command's wait after its failed send.
    enum { before, out, back } cable = before;
    wire.unplugged = [&](uint16_t address, bool write) {
        if (cable == before && write && address == 0x378 && peek(bp) == BP_Opcode)
            cable = out;
        else if (cable == out && !write && address == 0x378)
            cable = back;
        return cable == out;
    };
    EXPECT_EQ(Run_With_BP(), common::XMIT_ERR);
    EXPECT_EQ(cable, back);
    EXPECT_FALSE(running());
    EXPECT_EQ(peek(bp), NOP_WORD);
    EXPECT_FALSE(BP_Table[0].planted);
    // The next run goes as usual.
    wire.unplugged = nullptr;
    ASSERT_EQ(Run_With_BP(), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, bp);
    EXPECT_EQ(peek(bp), NOP_WORD);
}

TEST_F(RunCtl, LinkLostAfterPlantingThenRestoredLeavesNoBreakpointWord)
{
    load("COUNT", kCountLoop);
    board->cpu.budget = 100; // the run lasts many status reads
    ASSERT_EQ(Set_Breakpoint(UNREACHED), common::NO_ERR);
    ASSERT_EQ(Set_Breakpoint(CODE + 6), common::NO_ERR);
    wire.on_status_read = [&] {
        if (running() && vboard::faults(*board).dead_after_words < 0)
            vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    };
    platform::headless_push_key_after(3, KEY_X);
    EXPECT_NE(Run_With_BP(), common::NO_ERR);
    EXPECT_EQ(peek(UNREACHED), BP_Opcode); // nothing could take them out
    EXPECT_EQ(peek(CODE + 6), BP_Opcode);
    wire.on_status_read = nullptr;
    vboard::faults(*board).dead_after_words = -1;
    ASSERT_EQ(Single_Step(1), common::NO_ERR);
    EXPECT_EQ(peek(UNREACHED), 0u);
    EXPECT_EQ(peek(CODE + 6), NOP_WORD);
    EXPECT_EQ(BP_Table[1].code, NOP_WORD); // never the breakpoint word
    // The next run plants and removes them as usual.
    ASSERT_EQ(Run_With_BP(), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, CODE + 6);
    EXPECT_EQ(peek(CODE + 6), NOP_WORD);
    EXPECT_EQ(peek(UNREACHED), 0u);
}

TEST_F(RunCtl, WordWrittenAtABreakpointWhileHaltedStays)
{
    load("STRAIGHT", {"main    NOP", "        NOP", "        NOP", "        LDI     7,R0", "        NOP",
                      "        NOP"});
    const uint32_t bp = CODE + 2;
    const uint32_t ldi = peek(CODE + 3);
    ASSERT_EQ(Set_Breakpoint(bp), common::NO_ERR);
    ASSERT_EQ(Modify_Memory(bp, 1, ldi), common::NO_ERR);
    ASSERT_EQ(Single_Step(1), common::NO_ERR); // a step sequence first removes
    EXPECT_EQ(peek(bp), ldi);
    ASSERT_EQ(Clear_Breakpoint(bp), common::NO_ERR);
    EXPECT_EQ(peek(bp), ldi);

    // A run reads the word again before it plants.
    ASSERT_EQ(Set_Breakpoint(bp), common::NO_ERR);
    ASSERT_EQ(Modify_Memory(bp, 1, NOP_WORD), common::NO_ERR);
    ASSERT_EQ(Run_With_BP(), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, bp);
    EXPECT_EQ(peek(bp), NOP_WORD);
    EXPECT_EQ(BP_Table[0].code, NOP_WORD);
}

// ---- MM ------------------------------------------------------------------------------

TEST_F(RunCtl, FillRefusesRangesThatReachReservedMemory)
{
    ASSERT_EQ(Modify_Memory(0x809A00, 4, 0x12345678), common::NO_ERR);
    for (uint32_t a = 0x809A00; a < 0x809A04; ++a)
        EXPECT_EQ(peek(a), 0x12345678u);
    EXPECT_EQ(peek(0x809A04), 0u);
    struct Case {
        uint32_t address, count;
    };
    for (const Case& c : {Case{0x809A00, 0xFFFFFFFF}, Case{0x809A00, 0x80000000}, Case{0x8097FE, 4},
                          Case{0x808000, 2}, Case{0x800000, 1}}) {
        EXPECT_EQ(Modify_Memory(c.address, c.count, 0xDEAD), common::OUT_MAP) << std::hex << c.address;
        EXPECT_NE(peek(c.address), 0xDEADu);
    }
    // A failed write is COM_ERR.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    EXPECT_EQ(Modify_Memory(0x809A00, 2, 1), common::COM_ERR);
    vboard::faults(*board).dead_after_words = -1;
}

TEST_F(RunCtl, PopUpTakesAHexadecimalValue)
{
    struct Case {
        const char* typed;
        uint32_t result;
    };
    const Case cases[] = {
        {"1234\r", 0x1234}, {"0xBEEF\r", 0xBEEF}, {"\r", 0xCAFE}, {"12g\r", 0xCAFE}, {"-5\r", 0xCAFE},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(common::putmem(0x809A10, 1, std::vector<uint32_t>{0xCAFE}.data()), common::NO_ERR);
        std::string shown, typed;
        int address_attr = 0, input_attr = 0;
        platform::headless_on_key_wait([&] {
            if (shown.empty()) {
                shown = platform::headless_line(23);
                address_attr = cell(23, 24).attr;
            }
            // The interior's 18th column on: what is typed so far.
            typed = platform::headless_line(23).substr(24 + 17, 9);
            input_attr = cell(23, 24 + 17).attr;
        });
        const std::string before = screen();
        platform::headless_push_text(c.typed);
        ASSERT_EQ(Modify_Memory(0x809A10, 0, 0), common::NO_ERR) << c.typed;
        EXPECT_EQ(peek(0x809A10), c.result) << c.typed;
        EXPECT_EQ(shown.substr(23, 28), "\xBA" + std::string("809a10 0000cafe") + std::string(11, ' ') + "\xBA");
        EXPECT_EQ(address_attr, 3);
        // Echoed at the interior's 18th column in the text attribute with
        // its bright bit flipped.
        std::string chars = c.typed;
        chars.pop_back(); // Enter
        EXPECT_EQ(typed, chars + std::string(9 - chars.size(), ' '));
        if (!chars.empty()) {
            EXPECT_EQ(input_attr, 7 ^ 8);
        }
        EXPECT_EQ(screen(), before);  // the pop-up is gone
    }
    EXPECT_EQ(Modify_Memory(0x808001, 0, 0), common::OUT_MAP);
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    EXPECT_EQ(Modify_Memory(0x809A10, 0, 0), common::COM_ERR);
    vboard::faults(*board).dead_after_words = -1;
}

// ---- The expression pop-up ----------------------------------------------------------

TEST_F(RunCtl, ExpressionPopUpEvaluatesWhatIsTyped)
{
    Wire_Core_Hooks(); // "*" reads target memory
    asmcore::KAV5D = 1; // as every command sets it
    ASSERT_EQ(common::putmem(0x809A10, 1, std::vector<uint32_t>{0xCAFE}.data()), common::NO_ERR);
    constexpr uint16_t ENTER = keyword::ENTER, ESC = keyword::ESC, END = keys::END << 8;
    constexpr uint32_t KEEP = 0xFFFFFFFF; // the value stays as it was
    struct Case {
        char type;
        uint32_t start;
        const char* typed; // after Shift+End has emptied the field; null: keep it
        uint16_t last;
        const char* shown; // the field as the pop-up opens
        int result;
        uint32_t value;
    };
    const uint32_t dsp_1_5 = common::ieee2dsp(1.5f);
    const Case cases[] = {
        {1, 0x1234, nullptr, ENTER, "0x00001234", 1, 0x1234},
        {1, 0x1234, "0x100+2*3", ENTER, "0x00001234", 1, 0x106},
        {2, dsp_1_5, nullptr, ENTER, "1.500000e+00", 2, 0x3FC00000},
        {2, dsp_1_5, "1.0/4", ENTER, "1.500000e+00", 2, 0x3E800000},
        {7, 0, "*0x809A10", ENTER, "0x00000000", 1, 0xCAFE},
        {7, 0, "2.5", ENTER, "0x00000000", 2, 0x40200000},
        {1, 0x1234, "1+", ENTER, "0x00001234", -1, KEEP},
        {1, 0x1234, "77", ESC, "0x00001234", 0, KEEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(as shown)");
        const std::string before = screen();
        platform::gotoxy(5, 7);
        std::string title, field;
        int frame_attr = 0;
        platform::headless_on_key_wait([&] {
            if (!title.empty())
                return;
            title = platform::headless_line(20).substr(29, 40);
            field = platform::headless_line(21).substr(29, 40);
            frame_attr = cell(20, 29).attr;
        });
        if (c.typed) {
            platform::headless_push_key(END, platform::SHIFT_LEFT);
            platform::headless_push_text(c.typed);
        }
        platform::headless_push_key(c.last);
        uint32_t value = c.start;
        const int got = Enter_Expression(&value, c.type);
        if (c.result >= 0) {
            EXPECT_EQ(got, c.result);
        } else {
            EXPECT_NE(got, 1);
            EXPECT_NE(got, 2);
        }
        EXPECT_EQ(value, c.value == KEEP ? c.start : c.value) << std::hex << value;
        EXPECT_EQ(title, "\xC9" + std::string(8, '\xCD') + " Enter an Expression " + std::string(9, '\xCD') + "\xBB");
        EXPECT_EQ(field.substr(0, 2 + std::strlen(c.shown)), "\xBA " + std::string(c.shown));
        EXPECT_EQ(frame_attr, 0x0F); // active
        EXPECT_EQ(screen(), before);  // closed: the screen as it was
        EXPECT_EQ(platform::wherex(), 5);
        EXPECT_EQ(platform::wherey(), 7);
        EXPECT_EQ(platform::cursor_shape(), platform::_NORMALCURSOR);
        EXPECT_EQ(platform::kbhit(), 0);
    }
}

// ---- RESET --------------------------------------------------------------------------

TEST_F(RunCtl, ResetStartsTheLinkAgainOrSaysWhyNot)
{
    load("CALLS", kCalls);
    ASSERT_EQ(Reset_Target(), common::NO_ERR);
    uint32_t word = 0;
    EXPECT_EQ(common::getmem(CODE, 1, &word), common::NO_ERR);
    // Without its kernel file the board cannot come back: the start-up's
    // failure is the result.
    fs::remove(dir / "K5X.KAV");
    EXPECT_NE(Reset_Target(), common::NO_ERR);
}

// ---- End ----------------------------------------------------------------------------

// KAV5D as a process in a terminal (tmux), on a virtual board whose state
// lives in a file of the test's own, so that the test sees the board the
// program left behind.
struct RunCtlTerminal : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    tmux_pane::Pane pane{"kav5d_runctl"};

    void SetUp() override
    {
        if (!tmux_pane::Pane::available())
            GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(folder.make("kav5d_runctl_"));
        dir = folder.path;
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
    }

    void TearDown() override
    {
        pane.stop();
        folder.remove();
    }

    std::string state() const { return (dir / "board.state").string(); }

    void start()
    {
        const std::string program = (fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d").string();
        pane.start("cd " + dir.string() + " && KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state() + " " + program);
    }

    void keys(const std::string& k) { pane.keys(k); }
    void line(const std::string& text)
    {
        keys("-l '" + text + "'");
        keys("Enter");
    }
    std::string wait_for(const std::string& text) { return pane.wait_for(text); }

    template <class F>
    void with_board(F f)
    {
        vboard::StateFile file;
        std::string error;
        ASSERT_TRUE(vboard::open_state_file(file, vboard::BoardKind::K51, state(), error)) << error;
        f(*file.board);
        vboard::close_state_file(file);
    }
};

TEST_F(RunCtlTerminal, EndLeavesTheProgramRunningWithoutBreakpointWords)
{
    write_file(dir / "COUNT.ASM", program_text(kCountLoop));
    const std::string cmd = "cd '" + dir.string() + "' && '" + kAssembler.string() + "' COUNT > kav5a.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "kav5a.out");

    start();
    wait_for("CMD> KRV550K5x KAV Ready");
    pane.escape_until_gone("KAV Ready");
    line("LOAD COUNT");
    line("SB 0x809940"); // a word the program never reaches
    wait_for("SB 0x809940");
    keys("F5");
    wait_for(RUNNING_TEXT); // shown just before the program is started
    bool started = false;
    for (int i = 0; i < 100 && !started; ++i) {
        with_board([&](vboard::Board& b) { started = b.run == vboard::RunState::Running; });
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(started);
    with_board([](vboard::Board& b) { EXPECT_EQ(vboard::peek(b, UNREACHED), BP_Opcode); });

    keys("End");
    const std::string s = wait_for("EXIT=0");
    EXPECT_EQ(s.rfind("KAV5D exited normaly with application running\n", 0), 0u) << s;
    EXPECT_NE(s.find("KRV550K5x KAV Debugger - goodbye"), std::string::npos) << s;
    EXPECT_EQ(s.find("DISASSEMBLY"), std::string::npos) << s; // the terminal given back first
    with_board([](vboard::Board& b) {
        EXPECT_EQ(b.run, vboard::RunState::Running);
        EXPECT_EQ(vboard::peek(b, UNREACHED), 0u);
        // The program goes on at every status read of a host.
        const uint64_t executed = b.cpu.executed;
        for (int i = 0; i < 3; ++i)
            vboard::port_in(b, 1);
        EXPECT_GT(b.cpu.executed, executed);
    });
}

} // namespace
