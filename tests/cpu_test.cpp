// The virtual board's processor: small programs assembled with the project's
// own assembler run on a board, and the registers, flags, memory and cycles
// they leave are checked against values worked out by hand. Also the kernel
// around it (run to a breakpoint through the library's calls, steps of
// delayed branches, RPTS and calls), a program that kav5a assembles run the
// same way, and the decoder against the disassembler.
#include "asm_source.h"
#include "link_fixture.h"
#include "script_run.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "asmcore/disasm.h"
#include "vboard/cpu.h"
#include "vboard/vboard.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

using vboard::CpuStop;
namespace fs = std::filesystem;

// prepare writes this address as the PC, so the first assembled line runs first; the tests count
// one word per instruction line from here (kStart + 5 is the sixth line).
constexpr uint32_t kStart = 0x809802; // where the assembler's default section starts
// Also where the kav5a program's "data" section starts, so a getmem from here reads its words in
// the order declared; with DP at 80h, @9A05h reaches kData + 5.
constexpr uint32_t kData = 0x809A00;  // test data
// Word i of the context block is read by ctx(i); words 0-7 hold the F views of R0-R7 and word 8 +
// n the 32 bits of register n, as image[8] (R0) and image[1] (R1) show below.
constexpr uint32_t CTX = vboard::kContextAddress;

// A register before or after: R0-R7 as the 40 bits EE_MMMMMMMM (exponent,
// mantissa), the others as their 32 bits.
struct RegValue {
    // Register index: 0-7 are R0-R7 with their exponent; 8 and above index cpu().reg directly (8
    // is AR0).
    uint32_t r;
    // For R0-R7 the exponent byte sits in bits 39-32 above the 32-bit word: 0x0320000000 is
    // exponent 3 with mantissa 0x20000000, that is 1.25 x 2^3 = 10.0.
    uint64_t v;
};

// One instruction checked on its own board by run_exact: inputs set after the fresh context is
// loaded, outputs compared after the breakpoint.
struct ExactCase {
    const char* what;
    std::vector<std::string> src;                     // one instruction, or a pair
    // Applied after cpu_load_context, so these values replace the fresh context's.
    std::vector<RegValue> in;
    std::vector<std::pair<uint32_t, uint32_t>> mem;   // address, word
    // Written to ST outright after the registers, so it replaces every ST bit, not just the flags.
    uint32_t st_in;
    // Only the registers listed here are compared; the others are not checked.
    std::vector<RegValue> out;
    // Compared against the whole of ST, not masked to the flag bits.
    uint32_t st_out;
};

// Assembles through AsmSource, pokes the words into a K51 board, and wires that board's kernel in
// as the port backend, so the common:: library calls reach the virtual board as they would a real
// one.
class CpuProgram : public asm_test::AsmSource {
protected:
    // Owns the board; its address is handed to the port backend as the context of the wire_*
    // calls.
    link_test::Wire wire;

    // Order matters: the assembler state first, then the link, kernel and message state, then a
    // board with its kernel started, and only then the port backend and the bus-width exchange
    // that talks to that kernel.
    void SetUp() override
    {
        AsmSource::SetUp();
        common::reset_link();
        common::reset_kernel();
        common::reset_msgs();
        platform::reset_multiplex();
        // Every restart makes a new board, so nothing from one case's memory or registers reaches
        // the next.
        wire.board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(board());
        platform::set_port_backend({link_test::wire_in, link_test::wire_out, &wire,
                                    link_test::wire_claim, link_test::wire_release});
        // BW_force is 4 only for the two bus-width calls and goes back to -1 once both have
        // returned NO_ERR.
        common::BW_force = 4; // nibble replies, as the start-up leaves a fresh kernel
        ASSERT_EQ(common::get_buswidth(), common::NO_ERR);
        ASSERT_EQ(common::set_buswidth(), common::NO_ERR);
        common::BW_force = -1;
    }

    // Port I/O is reset before the base class tears the assembler down, the reverse of SetUp.
    void TearDown() override
    {
        platform::reset_portio();
        AsmSource::TearDown();
    }

    // A fresh board and assembler within one test, for tables of cases.
    void restart()
    {
        // TearDown then SetUp: a new board, kernel, wire and assembler state for each row of a
        // table; the loops call it at the top of each case.
        TearDown();
        SetUp();
    }

    // Valid only after SetUp has made the board.
    vboard::Board& board() { return *wire.board; }
    vboard::Cpu& cpu() { return wire.board->cpu; }
    uint32_t peek(uint32_t a) { return vboard::peek(board(), a); }
    void poke(uint32_t a, uint32_t v) { vboard::poke(board(), a, v); }
    // Reads word i of the context block at CTX through the board, not through the library.
    uint32_t ctx(uint32_t i) { return peek(CTX + i); }

    // Assembles the lines (two passes) and puts the code into the board;
    // false, with the assembler's messages reported, when it refuses them.
    bool assembled(const std::vector<std::string>& src)
    {
        // Both assembler passes over the lines; labels defined further down resolve in the second.
        run_both(src);
        // On any error the captured console text is reported and no word is poked, so the board
        // keeps whatever it held.
        if (asmcore::err_count != 0) {
            ADD_FAILURE() << asm_test::console;
            return false;
        }
        // The listing holds "0x<address> 0x<word>" lines for the code; any other line gives sscanf
        // fewer than two fields and is skipped.
        std::istringstream list(take_list());
        std::string line;
        while (std::getline(list, line)) {
            unsigned address = 0, word = 0;
            if (std::sscanf(line.c_str(), "0x%x 0x%x", &address, &word) == 2)
                poke(address, word);
        }
        return true;
    }

    // ASSERT_TRUE returns only from load; callers such as run_program check HasFatalFailure to
    // stop themselves.
    void load(const std::vector<std::string>& src) { ASSERT_TRUE(assembled(src)); }

    // Loads the program and makes the processor ready at its start, the
    // registers from a fresh context; the test then sets what it needs.
    void prepare(const std::vector<std::string>& src)
    {
        // The PC goes into the context before cpu_load_context copies the context into the
        // processor, so a test's own register writes must come after this call.
        load(src);
        poke(CTX + vboard::kCtxPC, kStart);
        vboard::cpu_load_context(board());
    }

    // The default 100000 is passed to cpu_run unchanged.
    CpuStop run(uint64_t max = 100000) { return vboard::cpu_run(board(), max); }

    // Returns None when loading failed, so the caller's ASSERT_EQ against Breakpoint fails instead
    // of running memory that was never loaded.
    CpuStop run_program(const std::vector<std::string>& src)
    {
        prepare(src);
        if (HasFatalFailure())
            return CpuStop::None;
        return run();
    }

    // Exponent byte in bits 31-24, mantissa bits 31-8 below: exponent 1 and reg 0x20000000 give
    // 0x01200000, F(2.5); the cast through uint8_t keeps exponent -1 as 0xFF instead of
    // sign-extending it.
    uint32_t fview(int n) const
    {
        const vboard::Cpu& c = wire.board->cpu;
        return static_cast<uint32_t>(static_cast<uint8_t>(c.exp[n])) << 24 | c.reg[n] >> 8;
    }
    uint32_t st() const { return wire.board->cpu.reg[vboard::kST]; }

    // Inverse of set_reg40: for r < 8 the exponent byte returns in bits 39-32, so a case's
    // expected 40-bit values compare directly.
    uint64_t reg40(uint32_t r) const
    {
        const vboard::Cpu& c = wire.board->cpu;
        if (r >= 8)
            return c.reg[r];
        return uint64_t{static_cast<uint8_t>(c.exp[r])} << 32 | c.reg[r];
    }

    // The low 32 bits go to reg; for R0-R7 bits 39-32 become the signed exponent, so 0xFF80000000
    // sets exponent -1 and mantissa 0x80000000.
    void set_reg40(uint32_t r, uint64_t v)
    {
        cpu().reg[r] = static_cast<uint32_t>(v);
        if (r < 8)
            cpu().exp[r] = static_cast<int8_t>(v >> 32);
    }

    // Each case on a fresh board: its registers, memory and ST set, its
    // instruction run up to the breakpoint after it.
    void run_exact(const std::vector<ExactCase>& cases)
    {
        for (const ExactCase& c : cases) {
            // The trace names the case and its instruction line or pair, so a failing row can be
            // found among its neighbours.
            SCOPED_TRACE(std::string(c.what) + ":" + c.src[0] + (c.src.size() > 1 ? c.src[1] : ""));
            restart();
            std::vector<std::string> src = c.src;
            // TRAP 8 assembles to the breakpoint word 0x74000008 that run stops at.
            src.push_back(" TRAP 8");
            // A refused source has already added a failure in assembled; the case is skipped
            // rather than run on stale memory.
            if (!assembled(src))
                continue;
            poke(CTX + vboard::kCtxPC, kStart);
            vboard::cpu_load_context(board());
            for (const RegValue& r : c.in)
                set_reg40(r.r, r.v);
            for (const auto& [address, word] : c.mem)
                poke(address, word);
            // ST last, after the registers and memory, so st_in is what the instruction sees.
            cpu().reg[vboard::kST] = c.st_in;
            // Any other stop leaves the registers meaningless for this case, so it is reported and
            // the outputs are not compared.
            if (run() != CpuStop::Breakpoint) {
                ADD_FAILURE() << "no breakpoint";
                continue;
            }
            for (const RegValue& r : c.out)
                EXPECT_EQ(reg40(r.r), r.v) << std::hex << "register " << r.r;
            EXPECT_EQ(st(), c.st_out) << std::hex;
        }
    }
};

// Converts a host float to the DSP's 32-bit format, the word a memory cell or an F view holds.
uint32_t F(float x) { return common::ieee2dsp(x); }

constexpr uint32_t C = vboard::kStC, V = vboard::kStV, Z = vboard::kStZ, N = vboard::kStN,
                   UF = vboard::kStUF, LV = vboard::kStLV, LUF = vboard::kStLUF;
// The seven flag bits ST 0-6; ST's higher bits (GIE, RM and the rest) are masked out of the flag
// checks.
constexpr uint32_t kFlagBits = 0x7F;

// ---- Instruction groups ------------------------------------------------------

struct IntCase {
    std::vector<std::string> src; // ends at the breakpoint TRAP
    // The expected 32-bit R0 word, without its exponent.
    uint32_t r0;
    uint32_t flags; // ST bits 0-6
};

// Flags after the last instruction before TRAP: LDI -1 then ADDI 1 wraps to 0 with Z and the carry
// in C; 3 SUBI 5 gives -2 with N and the borrow in C.
TEST_F(CpuProgram, IntegerArithmetic)
{
    const std::vector<IntCase> cases = {
        {{" LDI 5,R0", " ADDI 3,R0"}, 8, 0},
        {{" LDI -1,R0", " ADDI 1,R0"}, 0, Z | C},
        {{" LDI 7FFFh,R0", " LSH 16,R0", " ADDI R0,R0"}, 0xFFFE0000, N | V | LV},
        {{" LDI 3,R0", " SUBI 5,R0"}, 0xFFFFFFFE, N | C},
        {{" LDI 3,R0", " SUBRI 5,R0"}, 2, 0},
        {{" LDI -1,R0", " ADDI 1,R0", " ADDC 5,R0"}, 6, 0},
        {{" LDI 3,R0", " SUBI 5,R0", " SUBB 1,R0"}, 0xFFFFFFFC, N},
        {{" LDI 3,R0", " SUBI 5,R0", " LDI 9,R0", " SUBRB 12,R0"}, 2, 0},
        {{" LDI 5,R0", " NEGI R0,R0"}, 0xFFFFFFFB, N | C},
        {{" LDI -7,R0", " ABSI R0,R0"}, 7, 0},
        {{" LDI 1000,R0", " MPYI -3,R0"}, 0xFFFFF448, N},
        {{" LDI 7FFFh,R0", " LSH 8,R0", " MPYI R0,R0"}, 0x00010000, V | LV},
        {{" LDI 5,R0", " CMPI 7,R0"}, 5, N | C},
        {{" LDI 7,R0", " SUBC 2,R0"}, 11, 0},
        {{" LDI 1,R0", " SUBC 2,R0"}, 2, 0},
        {{" OR 80h,ST", " LDI 7FFFh,R0", " LSH 16,R0", " ADDI R0,R0"}, 0x7FFFFFFF, V | LV},
        {{" LDI -1,R0", " ADDI 1,AR0"}, 0xFFFFFFFF, N}, // AR0 as destination: no flags
        {{" LDI 6,R1", " LDI 4,R2", " SUBI3 R2,R1,R0"}, 2, 0},
        {{" LDI 6,R1", " LDI 4,R2", " ADDI3 R2,R1,R0"}, 10, 0},
        {{" LDI 6,R1", " LDI 4,R2", " MPYI3 R2,R1,R0"}, 24, 0},
        {{" LDI 1,R0", " LDI 6,R1", " LDI 4,R2", " CMPI3 R1,R2"}, 1, N | C},
    };
    // Each case gets a fresh board; the messages name the last instruction before the appended
    // TRAP, the one whose flags are checked.
    for (const IntCase& c : cases) {
        std::vector<std::string> src = c.src;
        src.push_back(" TRAP 8");
        restart();
        // An ASSERT, so the first case that misses its breakpoint ends the test.
        ASSERT_EQ(run_program(src), CpuStop::Breakpoint) << src[0];
        EXPECT_EQ(cpu().reg[0], c.r0) << src.back() << " after " << src[src.size() - 2];
        EXPECT_EQ(st() & kFlagBits, c.flags) << src[src.size() - 2];
    }
}

TEST_F(CpuProgram, LogicAndShifts)
{
    // LSH 32 of 1 shifts the one bit out last, giving 0 with Z and C; ASH -1 of -15 gives -8 and C
    // from the low bit shifted out.
    const std::vector<IntCase> cases = {
        {{" LDI -1,R0", " AND 0FF00h,R0"}, 0x0000FF00, 0},
        {{" LDI -1,R0", " ANDN 0FFh,R0"}, 0xFFFFFF00, N},
        {{" LDI 0,R0", " OR 8000h,R0"}, 0x8000, 0},
        {{" LDI 0FFh,R0", " XOR 0FFh,R0"}, 0, Z},
        {{" LDI 0,R0", " NOT R0,R0"}, 0xFFFFFFFF, N},
        {{" LDI 0F0h,R0", " TSTB 0Fh,R0"}, 0xF0, Z},
        {{" LDI 1,R0", " ROR R0"}, 0x80000000, N | C},
        {{" LDI 1,R0", " ROL R0"}, 2, 0},
        {{" LDI -1,R1", " LSH 1,R1", " LDI 0,R0", " ROLC R0"}, 1, 0},
        {{" LDI 3,R0", " SUBI 5,R0", " LDI 2,R0", " RORC R0"}, 0x80000001, N},
        {{" LDI -16,R0", " ASH -2,R0"}, 0xFFFFFFFC, N},
        {{" LDI -15,R0", " ASH -1,R0"}, 0xFFFFFFF8, N | C},
        {{" LDI -16,R0", " LSH -2,R0"}, 0x3FFFFFFC, 0},
        {{" LDI -1,R0", " LSH 1,R0"}, 0xFFFFFFFE, N | C},
        {{" LDI 1,R0", " LSH 32,R0"}, 0, Z | C},
        {{" LDI 6,R1", " LDI 4,R2", " ASH3 R2,R1,R0"}, 96, 0},
        {{" LDI 6,R1", " LDI 4,R2", " ANDN3 R2,R1,R0"}, 2, 0},
        {{" LDI 6,R1", " LDI 4,R2", " XOR3 R2,R1,R0"}, 2, 0},
        {{" LDI 6,R1", " LDI 4,R2", " LDI 1,R0", " TSTB3 R2,R1"}, 1, 0},
    };
    for (const IntCase& c : cases) {
        std::vector<std::string> src = c.src;
        src.push_back(" TRAP 8");
        restart();
        ASSERT_EQ(run_program(src), CpuStop::Breakpoint) << src[0];
        EXPECT_EQ(cpu().reg[0], c.r0) << src[src.size() - 2];
        EXPECT_EQ(st() & kFlagBits, c.flags) << src[src.size() - 2];
    }
}

struct FloatCase {
    std::vector<std::string> src;
    uint32_t f0; // the F view of R0
    uint32_t flags;
};

TEST_F(CpuProgram, FloatArithmetic)
{
    // SUBF 1.0 - 1.0 gives the zero code 0x80000000 with Z; 200.0 raised to the 32nd power
    // saturates to 0x7F7FFFFF with V, and 0.01 to the 32nd becomes the zero code with UF.
    const std::vector<FloatCase> cases = {
        {{" LDF 2.5,R0", " ADDF 1.5,R0"}, F(4.0f), 0},
        {{" LDF 2.5,R0", " SUBF 4.0,R0"}, F(-1.5f), N},
        {{" LDF 2.5,R0", " SUBRF 4.0,R0"}, F(1.5f), 0},
        {{" LDF 3.0,R0", " MPYF -0.5,R0"}, F(-1.5f), N},
        {{" LDF -2.0,R0", " ABSF R0,R0"}, F(2.0f), 0},
        {{" LDF 2.0,R0", " NEGF R0,R0"}, F(-2.0f), N},
        {{" LDF 1.0,R0", " SUBF 1.0,R0"}, 0x80000000, Z},
        {{" LDI -7,R1", " FLOAT R1,R0"}, F(-7.0f), N},
        {{" LDF 1.5,R0", " CMPF 2.0,R0"}, F(1.5f), N},
        {{" LDF 3.0,R1", " LDF 1.0,R0", " LDE R1,R0"}, F(2.0f), 0},
        {{" LDF 1.0,R0", " LDI 1,R0", " LSH 29,R0", " NORM R0,R0"}, F(0.25f), 0}, // 2^29 x 2^-31
        {{" LDF 1.0,R0", " LDI 2,R0", " RND R0,R0"}, F(1.0f), 0},
        {{" LDF 200.0,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0"},
         0x7F7FFFFF, V | LV},
        {{" LDF 0.01,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0", " MPYF R0,R0"},
         0x80000000, Z | UF | LUF},
        {{" LDF 2.0,R1", " LDF 0.5,R2", " SUBF3 R2,R1,R0"}, F(1.5f), 0},
        {{" LDF 2.0,R1", " LDF 0.5,R2", " MPYF3 R2,R1,R0"}, F(1.0f), 0},
        {{" LDF 2.0,R1", " LDF -0.5,R2", " ADDF3 R2,R1,R0"}, F(1.5f), 0},
    };
    for (const FloatCase& c : cases) {
        std::vector<std::string> src = c.src;
        src.push_back(" TRAP 8");
        restart();
        ASSERT_EQ(run_program(src), CpuStop::Breakpoint) << src[0];
        EXPECT_EQ(fview(0), c.f0) << src[src.size() - 2];
        EXPECT_EQ(st() & kFlagBits, c.flags) << src[src.size() - 2];
    }
}

// -2.5 goes down to -3 (0xFFFFFFFD) while 2.5 goes to 2, so the rounding is toward minus infinity,
// not toward zero.
TEST_F(CpuProgram, FixTruncatesTowardMinusInfinityAndSaturates)
{
    ASSERT_EQ(run_program({" LDF -2.5,R1", " FIX R1,R0", " LDF 2.5,R1", " FIX R1,R2", " TRAP 8"}),
              CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 0xFFFFFFFDu);
    EXPECT_EQ(cpu().reg[2], 2u);
    restart();
    // 2^40 does not fit: the largest integer, V.
    prepare({" FIX R1,R0", " TRAP 8"});
    // Exponent 40 with mantissa 0 is 2^40, too large for 32 bits.
    cpu().exp[1] = 40;
    cpu().reg[1] = 0;
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 0x7FFFFFFFu);
    EXPECT_EQ(st() & kFlagBits, V | LV);
}

TEST_F(CpuProgram, ConditionalLoads)
{
    // CMPI 5,R1 with R1 = 5 sets Z: LDIEQ and LDFGE load, LDINE and LDFLT do not, so R2 keeps 1.0
    // and R3 gets 4.0.
    ASSERT_EQ(run_program({" LDI 5,R1", " LDI 0,R0", " LDF 1.0,R2", " CMPI 5,R1", " LDIEQ 7,R0",
                           " LDINE 9,R0", " LDFLT 3.0,R2", " LDFGE 4.0,R3", " TRAP 8"}),
              CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 7u);
    EXPECT_EQ(fview(2), F(1.0f));
    EXPECT_EQ(fview(3), F(4.0f));
    EXPECT_EQ(st() & kFlagBits, Z); // the conditional loads changed no flag
}

TEST_F(CpuProgram, StoresAndTheStack)
{
    prepare({" STI R0,*AR0", " STF R1,*+AR0(1)", " LDI 80h,DP", " STI R0,@9A05h", " PUSH R0",
             " PUSHF R1", " POP R3", " POPF R4", " TRAP 8"});
    // R0 for the integer stores, R1 (exponent 1, reg 0x20000000, 2.5) for STF and PUSHF; reg[8] is
    // AR0.
    cpu().reg[0] = 0x1234;
    cpu().exp[1] = 1;
    cpu().reg[1] = 0x20000000; // 2.5
    cpu().reg[8] = kData;
    // Taken before the run: two pushes and two pops bring SP back to this value.
    const uint32_t sp = cpu().reg[vboard::kSP];
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(peek(kData), 0x1234u);
    EXPECT_EQ(peek(kData + 1), F(2.5f));
    // DP at 80h with @9A05h addresses 0x809A05, kData + 5.
    EXPECT_EQ(peek(kData + 5), 0x1234u);
    EXPECT_EQ(peek(sp + 1), 0x1234u); // the stack grows upward
    EXPECT_EQ(peek(sp + 2), F(2.5f));
    EXPECT_EQ(cpu().reg[vboard::kSP], sp);
    EXPECT_EQ(cpu().reg[3], F(2.5f)); // POP takes the word as an integer
    EXPECT_EQ(cpu().exp[4], 0);        // POPF: the word 0x1234 as a float
    EXPECT_EQ(cpu().reg[4], 0x1234u << 8);
}

// Both halves of each pair read their operands before either writes, so a register written by one
// half and read by the other gives its old value.
TEST_F(CpuProgram, ParallelPairsReadBeforeTheyWrite)
{
    prepare({" LDF *AR0,R0", " || LDF *AR1,R1", " ADDF3 R2,*AR0,R3", " || STF R3,*AR1",
             " MPYF3 *AR0,*+AR1(1),R0", " || SUBF3 R4,R5,R2", " LDI *AR2,R6", " || STI R6,*+AR2(1)",
             " MPYI3 *AR2,*AR2,R1", " || ADDI3 R6,R7,R3", " STI R6,*AR3", " || STI R7,*+AR3(1)",
             " TRAP 8"});
    // kData holds 3.0 for *AR0; kData + 0x10 and + 0x11 hold 0.5 and 4.0 for *AR1 and *+AR1(1);
    // kData + 0x20 holds 6 for *AR2.
    poke(kData, F(3.0f));
    poke(kData + 0x10, F(0.5f));
    poke(kData + 0x11, F(4.0f));
    poke(kData + 0x20, 6);
    cpu().reg[8] = kData;
    cpu().reg[9] = kData + 0x10;
    cpu().reg[10] = kData + 0x20;
    cpu().reg[11] = kData + 0x22;
    cpu().exp[2] = 0; cpu().reg[2] = 0;             // R2 = 1.0
    cpu().exp[3] = 3; cpu().reg[3] = 0;             // R3 = 8.0
    cpu().exp[4] = 1; cpu().reg[4] = 0;             // R4 = 2.0
    cpu().exp[5] = 2; cpu().reg[5] = 0x40000000;    // R5 = 6.0
    cpu().reg[6] = 99;
    cpu().reg[7] = 10;
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(peek(kData + 0x10), F(8.0f));  // the old R3 stored while R3 took 3.0 + 1.0
    EXPECT_EQ(fview(0), F(12.0f));           // 3.0 * 4.0
    EXPECT_EQ(fview(2), F(4.0f));            // R5 - R4
    EXPECT_EQ(cpu().reg[6], 6u);
    EXPECT_EQ(peek(kData + 0x21), 99u);      // LDI || STI stored the old R6
    EXPECT_EQ(cpu().reg[1], 36u);            // 6 * 6
    EXPECT_EQ(cpu().reg[3], 16u);            // R7 + R6
    EXPECT_EQ(peek(kData + 0x22), 6u);
    EXPECT_EQ(peek(kData + 0x23), 10u);
}

// ---- Single instructions on register values given bit by bit -----------------

constexpr uint32_t kBuf = kData;                      // a circular buffer of BK = 5 words
// 32-bit -1 with exponent 0, for integer registers given through the 40-bit RegValue.
constexpr uint64_t kMinus1 = 0xFFFFFFFF;
// AR1 is the register after AR0 in cpu().reg.
constexpr uint32_t kAR1 = vboard::kAR0 + 1;

// With BK = 5 and IR0 = -1, *AR0++(IR0)% from index 2 goes to index 1, and from index 0 wraps to
// index 4; minus a negative step moves forward.
TEST_F(CpuProgram, CircularStepByANegativeIndexRegister)
{
    // AR0 at an index of the buffer, BK = 5, the index register given.
    const auto from = [](uint32_t index, uint32_t ir, uint32_t step) {
        return std::vector<RegValue>{{vboard::kAR0, kBuf + index}, {vboard::kBK, 5}, {ir, step}};
    };
    const auto ar0_at = [](uint32_t index) { return RegValue{vboard::kAR0, kBuf + index}; };
    const uint32_t IR0 = vboard::kIR0, IR1 = vboard::kIR1;
    const std::vector<ExactCase> cases = {
        {"one place back", {" LDI *AR0++(IR0)%,AR1"}, from(2, IR0, 0xFFFFFFFF), {{kBuf + 2, 7}}, 0,
         {ar0_at(1), {kAR1, 7}}, 0},
        {"minus a negative step is forward", {" LDI *AR0--(IR0)%,AR1"}, from(2, IR0, 0xFFFFFFFF), {}, 0,
         {ar0_at(3)}, 0},
        {"IR1 = -2", {" LDI *AR0++(IR1)%,AR1"}, from(2, IR1, 0xFFFFFFFE), {}, 0, {ar0_at(0)}, 0},
        {"back from the first word wraps to the last", {" LDI *AR0++(IR0)%,AR1"}, from(0, IR0, 0xFFFFFFFF), {}, 0,
         {ar0_at(4)}, 0},
        {"forward past the last word by minus a negative step", {" LDI *AR0--(IR1)%,AR1"},
         from(4, IR1, 0xFFFFFFFE), {}, 0, {ar0_at(1)}, 0},
        {"the 8-bit field of a three-operand word", {" ADDI3 *AR0++(IR0)%,R1,R2"},
         {{vboard::kAR0, kBuf + 1}, {vboard::kBK, 5}, {IR0, 0xFFFFFFFF}, {1, 5}}, {{kBuf + 1, 3}}, 0,
         {ar0_at(0), {2, 8}}, 0},
    };
    run_exact(cases);
}

// The multiplier takes the sign and 23 fraction bits of each mantissa: the
// 8 low bits of an extended-precision register do not count.
TEST_F(CpuProgram, FloatMultiplierReadsTwentyFourMantissaBits)
{
    // R0 = 0x00000000FF is 1.0 with only its 8 low mantissa bits set; times 1.0 gives exactly 1.0,
    // so those bits were dropped.
    const std::vector<ExactCase> cases = {
        {"1.0 with low bits times 1.0", {" MPYF R1,R0"}, {{0, 0x00000000FF}, {1, 0x0000000000}}, {}, 0,
         {{0, 0x0000000000}}, 0},
        {"largest mantissa squared", {" MPYF3 R1,R0,R2"}, {{0, 0x007FFFFFFF}, {1, 0x007FFFFFFF}}, {}, 0,
         {{2, 0x017FFFFE00}}, 0},
        {"exactly the most negative float: no overflow", {" MPYF3 R1,R0,R2"},
         {{0, 0x3F80000000}, {1, 0x40000000FF}}, {}, 0, {{2, 0x7F80000000}}, N},
        {"the register pair of a parallel multiply", {" MPYF3 R0,R1,R0", " || ADDF3 *AR0,*AR1,R2"},
         {{0, 0x00000000FF}, {1, 0x0000000000}, {vboard::kAR0, kData}, {kAR1, kData + 1}},
         {{kData, F(0.5f)}, {kData + 1, F(0.5f)}}, 0, {{0, 0x0000000000}, {2, 0x0000000000}}, 0},
        {"the register of MPYF3 || STF", {" MPYF3 *AR0,R1,R2", " || STF R3,*AR1"},
         {{1, 0x00000000FF}, {3, 0x0100000000}, {vboard::kAR0, kData}, {kAR1, kData + 1}},
         {{kData, F(1.0f)}}, 0, {{2, 0x0000000000}}, 0},
    };
    run_exact(cases);
}

// NORM's operand has no implied bit: its mantissa is a plain signed number
// times 2^(e - 31).
TEST_F(CpuProgram, NormReadsAnUnnormalisedMantissa)
{
    // 0x0040000000 is mantissa 0x40000000 with exponent 0, 0x40000000 x 2^-31 = 0.5, which
    // normalises to exponent -1 with a zero fraction, 0xFF00000000.
    const std::vector<ExactCase> cases = {
        {"0.5", {" NORM R1,R2"}, {{1, 0x0040000000}}, {}, 0, {{2, 0xFF00000000}}, 0},
        {"a small mantissa", {" NORM R1,R2"}, {{1, 0x0400003AF5}}, {}, 0, {{2, 0xF26BD40000}}, 0},
        {"negative: -0.5", {" NORM R1,R2"}, {{1, 0x00C0000000}}, {}, 0, {{2, 0xFE80000000}}, N},
        {"below the smallest exponent", {" NORM R1,R2"}, {{1, 0x8140000000}}, {}, 0, {{2, 0x8000000000}},
         Z | UF | LUF},
    };
    run_exact(cases);
}

TEST_F(CpuProgram, AbsiAndSubcLeaveTheFlagsTheyDoNotSet)
{
    // SUBC: when R0 - R1 is not negative the result is (R0 - R1) x 2 + 1, else R0 x 2: 3 and 1
    // give 5, 0x40000000 and 0x7FFFFFFF give 0x80000000, and 0x80000000 minus 0 counts as negative
    // and shifts out to 0; ST keeps st_in each time.
    const std::vector<ExactCase> cases = {
        {"ABSI keeps C", {" ABSI R0,R0"}, {{0, 5}}, {}, C, {{0, 5}}, C},
        {"ABSI of the most negative integer: V, C kept", {" ABSI R0,R0"}, {{0, 0x80000000}}, {}, C,
         {{0, 0x80000000}}, C | V | LV | N},
        {"ABSI || STI keeps C", {" ABSI *AR0,R1", " || STI R2,*AR1"},
         {{2, 9}, {vboard::kAR0, kData}, {kAR1, kData + 1}}, {{kData, 0xFFFFFFFD}}, C, {{1, 3}}, C},
        {"SUBC, subtracting", {" SUBC R1,R0"}, {{0, 3}, {1, 1}}, {}, 0x23, {{0, 5}}, 0x23},
        {"SUBC, a negative shifted result", {" SUBC R1,R0"}, {{0, 0x40000000}, {1, 0x7FFFFFFF}}, {}, C,
         {{0, 0x80000000}}, C},
        {"SUBC, a zero result", {" SUBC 0,R0"}, {{0, 0x80000000}}, {}, N, {{0, 0}}, N},
    };
    run_exact(cases);
}

// FLOAT's immediate is a signed integer; LDM's immediate gives its sign and
// fraction whatever its exponent field holds.
TEST_F(CpuProgram, FloatAndLdmImmediates)
{
    // FLOAT -1 is -2.0 x 2^-1 (0xFF80000000), so -32768 is -2.0 x 2^14 (0x0E80000000); LDM 100.0
    // puts 1.5625's fraction 0x48000000 under R0's old exponent 05.
    const std::vector<ExactCase> cases = {
        {"FLOAT 10", {" FLOAT 10,R3"}, {}, {}, 0, {{3, 0x0320000000}}, 0},
        {"FLOAT -1", {" FLOAT -1,R3"}, {}, {}, 0, {{3, 0xFF80000000}}, N},
        {"FLOAT -32768", {" FLOAT -32768,R3"}, {}, {}, 0, {{3, 0x0E80000000}}, N},
        {"LDM 100.0", {" LDM 100.0,R0"}, {{0, 0x0512345678}}, {}, N | Z, {{0, 0x0548000000}}, N | Z},
        {"LDM 3.5", {" LDM 3.5,R0"}, {{0, 0x0512345678}}, {}, 0, {{0, 0x0560000000}}, 0},
        {"LDM 0.5", {" LDM 0.5,R7"}, {{7, 0xFE12345678}}, {}, 0, {{7, 0xFE00000000}}, 0},
        {"LDM -6.0", {" LDM -6.0,R0"}, {{0, 0x0512345678}}, {}, 0, {{0, 0x05C0000000}}, 0},
        {"LDM 1.5 x 2^-8: the exponent field of the zero code", {" LDM 0.005859375,R0"}, {{0, 0x0512345678}}, {}, 0,
         {{0, 0x0540000000}}, 0},
    };
    run_exact(cases);
}

// The parallel multiplies set N and Z to 0, V and UF from either half, and
// leave C alone.
TEST_F(CpuProgram, ParallelMultiplyFlags)
{
    // Pointers shared by every row: AR0 at kData and AR1 at kData + 1.
    const std::vector<RegValue> at = {{vboard::kAR0, kData}, {kAR1, kData + 1}};
    // Appends the two pointers to a row's own registers.
    auto with = [&](std::vector<RegValue> regs) {
        regs.insert(regs.end(), at.begin(), at.end());
        return regs;
    };
    // First row: -1 + -1 has a carry and a negative sum, yet ST stays 0, since N and Z are forced
    // to 0 and C is left as st_in.
    const std::vector<ExactCase> cases = {
        {"MPYI3 || ADDI3 with a carry and a negative sum", {" MPYI3 *AR1,*AR0,R0", " || ADDI3 R4,R5,R2"},
         with({{4, kMinus1}, {5, kMinus1}}), {{kData, 2}, {kData + 1, 3}}, 0, {{0, 6}, {2, 0xFFFFFFFE}}, 0},
        {"MPYF3 || ADDF3 with a negative sum", {" MPYF3 *AR1,*AR0,R0", " || ADDF3 R4,R5,R2"},
         with({{4, 0x0080000000}, {5, 0x0000000000}}), {{kData, F(1.0f)}, {kData + 1, F(1.0f)}}, 0,
         {{0, 0x0000000000}, {2, 0xFF80000000}}, 0},
        {"MPYI3 || SUBI3 with a borrow: C kept", {" MPYI3 *AR0,*AR1,R1", " || SUBI3 R4,R5,R3"},
         with({{4, 1}, {5, 0}}), {{kData, 2}, {kData + 1, 3}}, C, {{1, 6}, {3, kMinus1}}, C},
        {"MPYI3 || SUBI3, the multiply overflows", {" MPYI3 *AR0,*AR1,R1", " || SUBI3 R4,R5,R3"},
         with({{4, 7}, {5, 7}}), {{kData, 0x7FFFFF}, {kData + 1, 0x7FFFFF}}, 0, {{3, 0}}, V | LV},
        {"MPYF3 || SUBF3, the multiply underflows", {" MPYF3 *AR0,*AR1,R1", " || SUBF3 R4,R5,R3"},
         with({{4, 0x0100000000}, {5, 0x0000000000}}),
         {{kData, F(std::ldexp(1.0f, -100))}, {kData + 1, F(std::ldexp(1.0f, -100))}}, 0,
         {{1, 0x8000000000}, {3, 0xFF80000000}}, UF | LUF},
    };
    run_exact(cases);
}

// ---- Addressing --------------------------------------------------------------

struct ModeCase {
    const char* operand;
    uint32_t ar0;
    uint32_t address; // the operand's address (memory holds its own address)
    uint32_t ar0_after;
};

// Memory holds its own address, so R0 shows the address used: with BK = 8, *AR0++(3)% from b + 6
// goes to b + 1 (9 wraps by 8); bit-reversed adds of IR0 = 4 from kData go to kData + 4, then + 2,
// then + 1.
TEST_F(CpuProgram, EveryAddressingMode)
{
    const uint32_t b = kData + 0x10;
    const std::vector<ModeCase> cases = {
        {"*+AR0(3)", b, b + 3, b},          {"*-AR0(3)", b, b - 3, b},
        {"*++AR0(3)", b, b + 3, b + 3},     {"*--AR0(3)", b, b - 3, b - 3},
        {"*AR0++(3)", b, b, b + 3},         {"*AR0--(3)", b, b, b - 3},
        {"*AR0++(3)%", b, b, b + 3},        {"*AR0++(3)%", b + 6, b + 6, b + 1},
        {"*AR0--(3)%", b + 1, b + 1, b + 6}, {"*+AR0(IR0)", b, b + 4, b},
        {"*-AR0(IR1)", b, b - 2, b},        {"*++AR0(IR0)", b, b + 4, b + 4},
        {"*--AR0(IR1)", b, b - 2, b - 2},   {"*AR0++(IR0)", b, b, b + 4},
        {"*AR0--(IR1)", b, b, b - 2},       {"*AR0++(IR0)%", b + 6, b + 6, b + 2},
        {"*AR0--(IR1)%", b + 1, b + 1, b + 7}, {"*-AR0(IR0)", b, b - 4, b},
        {"*+AR0(IR1)", b, b + 2, b},        {"*++AR0(IR1)", b, b + 2, b + 2},
        {"*--AR0(IR0)", b, b - 4, b - 4},   {"*AR0++(IR1)", b, b, b + 2},
        {"*AR0--(IR0)", b, b, b - 4},       {"*AR0++(IR1)%", b + 7, b + 7, b + 1},
        {"*AR0--(IR0)%", b + 2, b + 2, b + 6}, {"*AR0", b, b, b},
        {"*AR0--(3)%", b + 5, b + 5, b + 2}, {"*AR0++(IR0)B", kData, kData, kData + 4},
        {"*AR0++(IR0)B", kData + 4, kData + 4, kData + 2}, {"*AR0++(IR0)B", kData + 6, kData + 6, kData + 1},
    };
    for (const ModeCase& c : cases) {
        restart();
        prepare({std::string(" LDI ") + c.operand + ",R0", " TRAP 8"});
        // Covers every address the rows reach, including the ones below kData.
        for (uint32_t a = kData - 8; a < kData + 0x40; ++a)
            poke(a, a);
        cpu().reg[8] = c.ar0;
        cpu().reg[vboard::kIR0] = 4;
        cpu().reg[vboard::kIR1] = 2;
        // IR0 = 4, IR1 = 2 and BK = 8 are the values the expected addresses in the table are
        // worked from.
        cpu().reg[vboard::kBK] = 8;
        ASSERT_EQ(run(), CpuStop::Breakpoint) << c.operand;
        EXPECT_EQ(cpu().reg[0], c.address) << c.operand << " from " << std::hex << c.ar0;
        EXPECT_EQ(cpu().reg[8], c.ar0_after) << c.operand << " from " << std::hex << c.ar0;
    }
}

TEST_F(CpuProgram, DirectImmediateAndEightBitFields)
{
    // @9A20h with DP 80h reads kData + 0x20 (77); ADDI3 adds *+AR0(1) = 5 and *AR1 = 6 to 11 and
    // leaves AR1 three words on.
    prepare({" LDI 80h,DP", " LDI @9A20h,R0", " ADDI3 *+AR0(1),*AR1++(IR0),R1", " LDF 2.0,R2",
             " LDI 0FFFFh,R3", " AND 0FFFFh,R4", " TRAP 8"});
    poke(kData + 0x20, 77);
    poke(kData + 1, 5);
    poke(kData + 0x30, 6);
    cpu().reg[8] = kData;
    cpu().reg[9] = kData + 0x30;
    cpu().reg[vboard::kIR0] = 3;
    cpu().reg[4] = 0xFFFFFFFF;
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 77u);
    EXPECT_EQ(cpu().reg[1], 11u);
    EXPECT_EQ(cpu().reg[9], kData + 0x33);
    EXPECT_EQ(fview(2), F(2.0f));
    EXPECT_EQ(cpu().reg[3], 0xFFFFFFFFu); // loads sign-extend
    EXPECT_EQ(cpu().reg[4], 0x0000FFFFu); // logic zero-extends
}

TEST_F(CpuProgram, ExternalMemoryAddsWaitStates)
{
    prepare({" LDI *AR0,R0", " LDI *AR1,R1", " STI R1,*AR0", " TRAP 8"});
    // Three wait states, set in the STRB0 control word; the 0x001000 accesses below pay them, the
    // kData ones do not.
    poke(vboard::kStrb0Control, 3 << 5); // three wait states
    poke(0x001000, 9);
    poke(kData, 4);
    cpu().reg[8] = 0x001000;
    cpu().reg[9] = kData;
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 9u);
    EXPECT_EQ(peek(0x001000), 4u);
    EXPECT_EQ(cpu().cycles, (1u + 3) + 1 + (1 + 3)); // on-chip RAM has none; the breakpoint word not counted
}

// ---- Flow ------------------------------------------------------------------------

TEST_F(CpuProgram, DelayedBranchRunsItsThreeSlots)
{
    // BRD's three slots each add 1 and the branch skips ADDI 100, so R0 = 3 + 10 = 13.
    ASSERT_EQ(run_program({" LDI 0,R0", " BRD there", " ADDI 1,R0", " ADDI 1,R0", " ADDI 1,R0",
                           " ADDI 100,R0", "there: ADDI 10,R0", " TRAP 8"}),
              CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 13u);
    // LDI, BRD, three ADDI, ADDI: 1 + 1 + 3 + 1; the run's count ends
    // before the breakpoint word.
    EXPECT_EQ(cpu().cycles, 6u);
}

TEST_F(CpuProgram, DecrementAndBranchLoops)
{
    // AR1 = 4 makes the loop run five times, so R0 = 5; CMPI sets Z, BNE is not taken, CALLEQ is,
    // and sub adds 100 before RETSEQ returns to the first TRAP.
    ASSERT_EQ(run_program({" LDI 4,AR1", " LDI 0,R0", "loop: ADDI 1,R0", " DB AR1,loop", " CMPI 5,R0",
                           " BNE bad", " CALLEQ sub", " TRAP 8", "bad: LDI -1,R0", " TRAP 8",
                           "sub: ADDI 100,R0", " RETSNE", " RETSEQ"}),
              CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 105u);
    EXPECT_EQ(cpu().reg[9], 0x00FFFFFFu); // ARn counts in its low 24 bits
}

TEST_F(CpuProgram, CallsAndReturnsUseTheStack)
{
    // CALL, LDI and RETSU cost 4 + 1 + 4 cycles; the breakpoint word is not counted.
    prepare({" CALL sub", " TRAP 8", "sub: LDI 42,R0", " RETSU"});
    const uint32_t sp = cpu().reg[vboard::kSP];
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 42u);
    EXPECT_EQ(peek(sp + 1), kStart + 1); // the return address
    EXPECT_EQ(cpu().reg[vboard::kSP], sp);
    EXPECT_EQ(cpu().pc, kStart + 2);     // one past the breakpoint
    EXPECT_EQ(cpu().cycles, 4u + 1 + 4);
}

// RPTS 9 runs ADDI 2 ten times (20), leaves RC at -1 with RM clear; cycles are LDI 1, RPTS 4 and
// ten ADDI.
TEST_F(CpuProgram, RptsRepeatsOneInstruction)
{
    ASSERT_EQ(run_program({" LDI 0,R0", " RPTS 9", " ADDI 2,R0", " TRAP 8"}), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 20u);
    EXPECT_EQ(cpu().reg[vboard::kRC], 0xFFFFFFFFu);
    EXPECT_EQ(st() & vboard::kStRM, 0u);
    EXPECT_EQ(cpu().cycles, 1u + 4 + 10);
}

TEST_F(CpuProgram, RptbRepeatsABlockAndStopsAtABreakpointOnItsEnd)
{
    // RC = 2 gives three passes of the block: R0 = 3 and R1 = 30.
    ASSERT_EQ(run_program({" LDI 2,RC", " RPTB last", " ADDI 1,R0", "last: ADDI 10,R1", " TRAP 8"}),
              CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 3u);
    EXPECT_EQ(cpu().reg[1], 30u);
    EXPECT_EQ(st() & vboard::kStRM, 0u);

    // The breakpoint word at RE: the end test comes first, so a repeating
    // pass stops at RS with RC decremented, the last one after RE.
    restart();
    prepare({" LDI 2,RC", " RPTB last", " ADDI 1,R0", "last: ADDI 10,R1", " TRAP 8"});
    // RS is the first word after RPTB and RE the word labelled last.
    const uint32_t rs = kStart + 2, re = kStart + 3;
    // The breakpoint word replaces ADDI 10,R1 at RE.
    poke(re, 0x74000008);
    // The first two stops come back to RS with RC counted down to 1, then 0, and RM still set.
    for (uint32_t rc : {1u, 0u}) {
        ASSERT_EQ(run(), CpuStop::Breakpoint);
        EXPECT_EQ(cpu().pc, rs);
        EXPECT_EQ(cpu().reg[vboard::kRC], rc);
        EXPECT_NE(st() & vboard::kStRM, 0u);
    }
    // The third pass, with RC already 0, stops past RE with RM clear; R0 shows all three passes
    // ran.
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().pc, re + 1);
    EXPECT_EQ(st() & vboard::kStRM, 0u);
    EXPECT_EQ(cpu().reg[0], 3u);
}

// The PC stays on the refused word and the instructions before it have taken effect.
TEST_F(CpuProgram, IllegalWordStopsAtThatWord)
{
    prepare({" LDI 5,R0", " NOP", " TRAP 8"});
    poke(kStart + 1, 0xFFFFFFFF);
    EXPECT_EQ(run(), CpuStop::Illegal);
    EXPECT_EQ(cpu().pc, kStart + 1);
    EXPECT_EQ(cpu().reg[0], 5u);
    // A trap with another vector has no table on this board: it stops too.
    restart();
    prepare({" TRAP 5"});
    EXPECT_EQ(run(), CpuStop::Illegal);
    EXPECT_EQ(cpu().pc, kStart);
}

// ---- Timers and interrupts --------------------------------------------------------

std::vector<std::string> timer_program(const char* wait)
{
    // Sets R0 = 0, enables the interrupt bit 100h in IE and GIE in ST, writes 10 to @8028h and
    // 0C0h to @8020h, then runs the wait line; the handler sets R0 = 1, and the loop at wait spins
    // until R0 is no longer 0.
    return {" LDI 0,R0",        " LDI 100h,IE",     " OR 2000h,ST",  " LDI 80h,DP",
            " LDI 10,R1",       " STI R1,@8028h",   " LDI 0C0h,R1",  " STI R1,@8020h",
            wait,               " TRAP 8",          "handler: LDI 1,R0", " RETI",
            "wait: CMPI 0,R0",  " BEQ wait",        " TRAP 8"};
}

TEST_F(CpuProgram, TimerInterruptRunsTheHandlerAndReturns)
{
    prepare(timer_program(" BR wait"));
    // The vector slot at kVectLoc + 8 gets 0x60000000 with the handler's address in its low bits.
    poke(vboard::kVectLoc + 8, 0x60000000 | static_cast<uint32_t>(asm_test::symbol("handler")));
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 1u);
    EXPECT_NE(st() & vboard::kStGIE, 0u); // RETI set it again
    EXPECT_EQ(cpu().reg[vboard::kIF] & 0x100, 0u);
    // wait, BEQ and TRAP occupy wait to wait + 2, so the stop lands one past the TRAP.
    EXPECT_EQ(cpu().pc, static_cast<uint32_t>(asm_test::symbol("wait")) + 3);
}

TEST_F(CpuProgram, IdleIsWokenByTheTimer)
{
    prepare(timer_program(" IDLE"));
    poke(vboard::kVectLoc + 8, 0x60000000 | static_cast<uint32_t>(asm_test::symbol("handler")));
    ASSERT_EQ(run(), CpuStop::Breakpoint);
    EXPECT_EQ(cpu().reg[0], 1u);
    // The wait line is the ninth word (kStart + 8), its TRAP is kStart + 9, and the stop is one
    // past it.
    EXPECT_EQ(cpu().pc, kStart + 10); // the TRAP after IDLE, one past it
    EXPECT_GE(cpu().cycles, 20u);     // ten counts of two cycles each
}

// ---- The kernel as the debugger drives it -----------------------------------------

TEST_F(CpuProgram, RunToABreakpointThroughTheLibrary)
{
    // The loop adds 1 a thousand times; the first NOP, sixth word, is kStart + 5.
    load({" LDI 0,R0", "loop: ADDI 1,R0", " CMPI 1000,R0", " BNE loop", " LDF 2.5,R1", " NOP",
          " NOP"});
    const uint32_t bp = kStart + 5;
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    ASSERT_EQ(common::DEBUG_CTXT, CTX);
    // Only the context's PC is written; the kernel loads the rest from the context when it runs.
    ASSERT_EQ(common::putmem(CTX + vboard::kCtxPC, 1, std::vector<uint32_t>{kStart}.data()), common::NO_ERR);
    poke(bp, 0x74000008); // planted as the debugger plants it
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    EXPECT_EQ(ctx(vboard::kCtxFreeRun), 1u);
    int polls = 0;
    // The loop ends once three HPI_ACK calls in one test all succeed, with a 10000-poll cap so a
    // lost notice fails instead of hanging.
    while (!(common::HPI_ACK() && common::HPI_ACK() && common::HPI_ACK()) && polls < 10000)
        ++polls;
    ASSERT_LT(polls, 10000);
    uint32_t notice = 1;
    // The notice is read off before getmem, which then reads the context the kernel saved at the
    // stop.
    ASSERT_EQ(common::recv_long(&notice), common::NO_ERR);
    std::vector<uint32_t> image(vboard::kContextWords);
    ASSERT_EQ(common::getmem(CTX, vboard::kContextWords, image.data()), common::NO_ERR);
    EXPECT_EQ(image[vboard::kCtxPC], bp + 1);
    EXPECT_EQ(image[vboard::kCtxFreeRun], 0u);
    EXPECT_EQ(image[8], 1000u);      // R0, the R view
    EXPECT_EQ(image[1], F(2.5f));    // R1, the F view
    // 1 + 1000 * (1 + 1 + 4) + 1, and the overhead: the breakpoint word's
    // own cycles are not the program's.
    EXPECT_EQ(image[vboard::kCtxDT], vboard::kStepOverhead + 1 + 6000 + 1);
    // A halt now is answered and moves nothing.
    EXPECT_EQ(common::HALT_CPU(), common::NO_ERR);
    EXPECT_EQ(ctx(vboard::kCtxPC), bp + 1);
}

// A program assembled by kav5a, loaded and run through the library's calls
// as the debugger does: the cases where the chip's results are easy to get
// wrong, each leaving a value to check.
const char* const kSubtleProgram =
    "; the processor's subtle cases in one program\n"
    "        .start  \"code\",0x809900\n"
    "        .start  \"data\",0x809A00\n"
    "        .sect   \"data\"\n"
    "buf     .word   10,11,12,13,14\n"
    "ops     .word   2,3\n"
    "bufad   .word   buf+2\n"
    "opsad   .word   ops\n"
    "stpair  .word   -1\n"
    "stabsi  .word   -1\n"
    "        .sect   \"code\"\n"
    "        .entry\n"
    "main    LDP     opsad\n"
    "        LDI     @opsad,AR0\n"
    "        LDI     AR0,AR1\n"
    "        ADDI    1,AR1\n"
    "        LDI     -1,R4\n"
    "        LDI     -1,R5\n"
    "        LDI     0,ST\n"
    "        MPYI3   *AR1,*AR0,R0\n"
    "||      ADDI3   R4,R5,R2\n"
    "        STI     ST,@stpair      ; N and Z 0, C kept\n"
    "        LDI     1,ST\n"
    "        ABSI    R5,R6\n"
    "        STI     ST,@stabsi      ; C kept\n"
    "        FLOAT   10,R3\n"
    "        LDF     1.0,R0\n"
    "        LDM     100.0,R0\n"
    "        LDI     5,BK\n"
    "        LDI     @bufad,AR0\n"
    "        LDI     -1,IR0\n"
    "        LDI     *AR0++(IR0)%,R1 ; one place back\n"
    "        LDF     1.0,R7\n"
    "        LDI     4000h,R7\n"
    "        LSH     16,R7\n"
    "        NORM    R7,R7\n"
    "        LDI     3,R4\n"
    "        LDI     1,R5\n"
    "        LDI     23h,ST\n"
    "        SUBC    R5,R4\n"
    "        TRAP    8\n"
    "        .end\n";

// kav5a runs as a separate program in a temporary directory on SUBTLE.ASM; its SUBTLE.kav is
// loaded with LOADKAVA and run through the kernel as the debugger would.
TEST_F(CpuProgram, ProgramAssembledByKav5aLeavesTheChipsValues)
{
    const script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    script_run::write_text(dir.path / "SUBTLE.ASM", kSubtleProgram);
    const script_run::Result kav5a =
        script_run::run(fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a", {"SUBTLE"}, "", dir.path);
    // The assembler's status, output, errors and screen text are reported if it failed.
    ASSERT_EQ(kav5a.status, 0) << kav5a.out << kav5a.err << kav5a.screen;

    // Clears the loader's state before LOADKAVA, which sets ENTRY from the .entry directive.
    common::reset_kavfile();
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    ASSERT_EQ(common::LOADKAVA((dir.path / "SUBTLE.kav").c_str(), common::LOAD), common::NO_ERR);
    ASSERT_EQ(common::ENTRY, 0x809900u);
    ASSERT_EQ(common::putmem(CTX + vboard::kCtxPC, 1, &common::ENTRY), common::NO_ERR);
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    int polls = 0;
    while (!(common::HPI_ACK() && common::HPI_ACK() && common::HPI_ACK()) && polls < 10000)
        ++polls;
    ASSERT_LT(polls, 10000);
    uint32_t notice = 1;
    ASSERT_EQ(common::recv_long(&notice), common::NO_ERR);
    std::vector<uint32_t> image(vboard::kContextWords);
    ASSERT_EQ(common::getmem(CTX, vboard::kContextWords, image.data()), common::NO_ERR);
    // buf (5 words), ops (2), bufad, opsad, stpair at index 9 and stabsi at index 10.
    std::vector<uint32_t> data(11);
    ASSERT_EQ(common::getmem(kData, 11, data.data()), common::NO_ERR);

    // Counting the code from main, the TRAP is the 28th word (the parallel pair is one word), so
    // the PC stops at 0x809900 + 28.
    EXPECT_EQ(image[vboard::kCtxPC], 0x809900u + 28);            // one past the TRAP
    EXPECT_EQ(data[9], 0u) << "ST after MPYI3 || ADDI3";
    EXPECT_EQ(image[8 + 2], 0xFFFFFFFEu);                       // R2 = -1 + -1
    EXPECT_EQ(data[10], C) << "ST after ABSI";
    EXPECT_EQ(image[8 + 6], 1u);                                 // R6 = |-1|
    EXPECT_EQ(image[3], F(10.0f));                               // FLOAT 10,R3
    // LDF 1.0 left exponent 0, and LDM keeps it: the F view is 0x48000000 >> 8 under exponent 00.
    EXPECT_EQ(image[0], 0x00480000u);                            // LDM 100.0,R0: 00_48000000
    EXPECT_EQ(image[8 + 0], 0x48000000u);
    EXPECT_EQ(image[8 + 1], 12u);                                // buf[2]
    EXPECT_EQ(image[8 + vboard::kAR0], kData + 1);               // AR0 one place back
    // LDI 4000h and LSH 16 give mantissa 0x40000000 under LDF 1.0's exponent 0, which NORM turns
    // into 0.5.
    EXPECT_EQ(image[7], 0xFF000000u);                            // NORM: 0.5
    EXPECT_EQ(image[8 + 4], 5u);                                 // SUBC: (3 - 1) * 2 + 1
    EXPECT_EQ(image[8 + vboard::kST], 0x23u);                    // SUBC changed no flag
}

TEST_F(CpuProgram, HaltStopsARunningProgramWhereRunResumes)
{
    // Each round adds 1 to R0 before BRD and 1 to R1, R2 and R3 in its three slots, so R0 - R3
    // shows where a halt fell.
    load({" LDI 0,R0", "loop: ADDI 1,R0", " BRD loop", " ADDI 1,R1", " ADDI 1,R2", " ADDI 1,R3"});
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    poke(CTX + vboard::kCtxPC, kStart);
    // A budget of 1001 does not divide into rounds of this loop, so the budget can run out partway
    // through one.
    board().cpu.budget = 1001; // stops in the middle of a round if it could
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    // The program runs on the board while these polls are made; the later check expects more than
    // 7000 cycles.
    for (int i = 0; i < 7; ++i)
        common::HPI_ACK();
    EXPECT_EQ(common::HALT_CPU(), common::NO_ERR);
    const uint32_t pc = ctx(vboard::kCtxPC);
    // kStart + 1 is the ADDI before BRD, kStart + 2 is BRD itself: the halt is never among the
    // delayed slots.
    EXPECT_TRUE(pc == kStart + 1 || pc == kStart + 2) << std::hex << pc; // never inside the slots
    EXPECT_EQ(ctx(vboard::kCtxFreeRun), 0u);
    const uint32_t r0 = ctx(8), r3 = ctx(11);
    // Stopped at BRD means R0 is one ahead of R3 for this round; stopped at ADDI means the round
    // is complete.
    EXPECT_EQ(r0, r3 + (pc == kStart + 2 ? 1 : 0));
    EXPECT_GT(ctx(vboard::kCtxDT), vboard::kStepOverhead + 7000);
}

TEST_F(CpuProgram, StepsAsTheDebuggerSeesThem)
{
    load({" BRD there", " ADDI 1,R0", " ADDI 1,R0", " ADDI 1,R0", " NOP", "there: RPTS 4",
          " ADDI 2,R1", " CALL sub", " NOP", "sub: LDI 42,R0", " TRAP 8"});
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    // Measures the kernel's step overhead, which every step's DT below includes and the test
    // subtracts.
    ASSERT_EQ(common::SSTEP_NOP(), common::NO_ERR);
    EXPECT_EQ(common::dT_Test_NOP, vboard::kStepOverhead); // the debugger shows 1 for a NOP
    poke(CTX + vboard::kCtxPC, kStart);
    struct Step {
        uint32_t pc;
        uint32_t cycles;
    };
    // BRD and its three slots plus the NOP make five words before there; sub follows RPTS, ADDI,
    // CALL and NOP.
    const uint32_t there = kStart + 5, sub = kStart + 9;
    // BRD and its slots are one 4-cycle step; RPTS with five ADDI is one step of 4 + 5; CALL is 4,
    // LDI 1, TRAP 4.
    for (const Step& s : {Step{there, 4}, Step{there + 2, 4 + 5}, Step{sub, 4}, Step{sub + 1, 1},
                          Step{sub + 2, 4}}) {
        ASSERT_EQ(common::SSTEP_CPU(), common::NO_ERR);
        EXPECT_EQ(ctx(vboard::kCtxPC), s.pc);
        EXPECT_EQ(ctx(vboard::kCtxDT) - common::dT_Test_NOP, s.cycles) << std::hex << s.pc;
    }
    EXPECT_EQ(ctx(8), 42u);
    // RPTS 4 ran ADDI 2 five times: 10.
    EXPECT_EQ(ctx(9), 10u);
    // The CALL is at kStart + 7, so its return address is kStart + 8.
    EXPECT_EQ(peek(ctx(vboard::kCtxSP)), kStart + 8); // the call's return address
}

TEST_F(CpuProgram, ContextViewsOfTheExtendedRegisters)
{
    // F view 1.0 gives exponent 0, R view 0x20000000 gives the mantissa 1.25; the step multiplies
    // 1.25 by 3.0.
    load({" MPYF 3.0,R2", " NOP"});
    // F view: 1.0 (exponent 0), R view: a mantissa of 1.25 (bits 31-0).
    poke(CTX + 2, F(1.0f));
    poke(CTX + 10, 0x20000000);
    poke(CTX + vboard::kCtxPC, kStart);
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    ASSERT_EQ(common::SSTEP_CPU(), common::NO_ERR);
    // 3.75 shows the kernel took the exponent from the F view and the mantissa from the R view.
    EXPECT_EQ(ctx(2), F(3.75f));
    EXPECT_EQ(ctx(10), F(3.75f) << 8);
}

TEST_F(CpuProgram, FreshKernelRunsItsIdleLoopHarmlessly)
{
    // No program loaded: the kernel runs its own idle loop, sends no notice, and a halt finds the
    // PC there.
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(common::HPI_ACK());
    EXPECT_EQ(common::HALT_CPU(), common::NO_ERR);
    EXPECT_EQ(ctx(vboard::kCtxPC), vboard::kIdleLoop);
}

TEST_F(CpuProgram, FaultsForTheDebuggersErrorPaths)
{
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    // With no_ack_halt set, a step is still answered but the halt is not: HALT_CPU gives RECV_ERR
    // and the board stays running.
    vboard::faults(board()).no_ack_halt = true;
    ASSERT_EQ(common::SSTEP_CPU(), common::NO_ERR); // steps are answered
    ASSERT_EQ(common::RUN_CPU(), common::NO_ERR);
    EXPECT_EQ(common::HALT_CPU(), common::RECV_ERR);
    EXPECT_EQ(board().run, vboard::RunState::Running);
    // Faults cleared before moved_context, which makes GET_DEBUG_CTXT report 0x809E00 instead of
    // CTX.
    vboard::faults(board()) = {};
    vboard::faults(board()).moved_context = 0x809E00;
    ASSERT_EQ(common::GET_DEBUG_CTXT(), common::NO_ERR);
    EXPECT_EQ(common::DEBUG_CTXT, 0x809E00u);
}

// ---- The decoder against the disassembler --------------------------------------

// LDM of an immediate whose exponent field is not 0: the assembler writes
// it and the processor executes it, but the disassembler shows no such word.
bool ldm_immediate_with_exponent(uint32_t w)
{
    // The top eleven bits must equal those of 0x09600000 and bits 15-12 be nonzero: 0x09606480
    // passes, with 6 in bits 15-12.
    return (w & 0xFFE00000) == 0x09600000 && (w & 0xF000) != 0;
}

// Every word executes or is refused exactly when the disassembler refuses it
// (K5x set); the breakpoint word and the LDM immediates above are the words
// the processor takes beyond.
TEST(CpuDecoder, AgreesWithTheDisassembler)
{
    // The disassembler's tables are reset before any word is checked.
    asmcore::reset_disasm();
    asmcore::reset_opcodes();
    char text[asmcore::DASM_TEXT];
    auto check = [&](uint32_t w) {
        // Disassemble returns 0 for a word it accepts.
        bool dasm = asmcore::Disassemble(0x809900, w, text) == 0;
        bool cpu = vboard::cpu_word_legal(w);
        // The breakpoint word needs only the processor to accept it.
        if (w == 0x74000008)
            EXPECT_TRUE(cpu);
        else if (ldm_immediate_with_exponent(w) && (w & 0x001F0000) <= 0x00070000)
            ASSERT_TRUE(cpu && !dasm) << std::hex << w << " " << text;
        else
            ASSERT_EQ(cpu, dasm) << std::hex << w << " " << text;
    };
    // These three fixed words are checked first, before the sweep.
    for (uint32_t w : {0x09606480u, 0x0967F000u, 0x09608400u})
        check(w);
    // A fixed seed, so every run checks the same random words.
    std::mt19937 rng(1234);
    // Each value of bits 31-23 is tried with chosen low, middle and bits 22-21 patterns, then with
    // 2000 random 23-bit tails.
    for (uint32_t top = 0; top < 512; ++top) {
        const uint32_t base = top << 23;
        for (uint32_t low : {0u, 1u, 0xFFFFu, 0x1Bu, 0x1Cu, 0x8u, 0x7u, 0xC800u, 0xD000u, 0xC8FFu, 0x0101u})
            for (uint32_t mid : {0u, 0x1Bu, 0x1Cu, 0x7u, 0x8u, 0x1Fu})
                for (uint32_t g = 0; g < 4; ++g)
                    check(base | g << 21 | mid << 16 | low);
        for (int i = 0; i < 2000; ++i)
            check(base | (rng() & 0x7FFFFF));
    }
}

} // namespace
