// The kernel commands against the virtual board: memory transfers in both
// modes and in fast mode, the address check, the delay unit, run, halt,
// context address, single step with its vector swap and resynchronisation,
// and the step measurement.
#include "link_fixture.h"

#include <numeric>
#include <string>

using namespace common;
using namespace link_test;

namespace {

constexpr uint16_t D = 0x378;
constexpr uint16_t C = 0x37A;
constexpr uint32_t CTX = vboard::kContextAddress;

class Kernel : public LinkTest {
protected:
    uint32_t ctx(uint32_t index) { return vboard::peek(board(), CTX + index); }
    void set_ctx(uint32_t index, uint32_t value) { vboard::poke(board(), CTX + index, value); }

    // The words a header sends, as register writes.
    std::vector<Access> header(uint32_t cmd, uint32_t count, uint32_t address)
    {
        std::vector<Access> out;
        for (uint32_t word : {cmd, count, address, 1u}) {
            std::vector<Access> w = sent_word(D, C, word, static_cast<uint8_t>(DIR_), false);
            out.insert(out.end(), w.begin(), w.end());
        }
        return out;
    }

    void seed_vectors()
    {
        for (uint32_t i = 0; i < 7; ++i)
            vboard::poke(board(), VECTLOC + i, seeded[i]);
    }

    std::vector<uint32_t> vectors()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 7; ++i)
            out.push_back(vboard::peek(board(), VECTLOC + i));
        return out;
    }

    // Word 2 is STEPLOC, the NOP the kernel keeps there for the step measurement.
    const std::vector<uint32_t> seeded = {0x1000, 0x1001, 0x0C800000, 0x1003, 0x1004, 0x1005, 0x1006};
};

// ---- Memory ---------------------------------------------------------------------------

struct TransferCase {
    bool byte_mode;
    bool fast;
};

class KernelMemory : public Kernel, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(KernelMemory, WordsGoAndComeBack)
{
    size_link(GetParam().byte_mode);
    FAST_FLAG = GetParam().fast;
    std::vector<uint32_t> words(300);
    std::iota(words.begin(), words.end(), 0xFFFFFF00u);
    words[1] = 0;
    words[2] = 0x80000001;
    for (uint32_t address : {0x809800u, 0x000400u}) {
        ASSERT_EQ(putmem(address, static_cast<uint32_t>(words.size()), words.data()), NO_ERR);
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(vboard::peek(board(), address + static_cast<uint32_t>(i)), words[i]) << i;
        clear_log();
        std::vector<uint32_t> back(words.size());
        ASSERT_EQ(getmem(address, static_cast<uint32_t>(back.size()), back.data()), NO_ERR);
        EXPECT_EQ(back, words);
        // The header's four words each wait for HPACK; the data words only
        // when not in fast mode.
        const int polls = GetParam().byte_mode ? reads_of(status_reg())
                                               : reads_of(status_reg()) - 8 * 300;
        EXPECT_EQ(polls, 4 + (GetParam().fast ? 0 : 300));
        EXPECT_EQ(MAX_WAIT, 100000);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KernelMemory,
                         ::testing::Values(TransferCase{false, false}, TransferCase{true, false},
                                           TransferCase{false, true}, TransferCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.byte_mode ? "Byte" : "Nibble") +
                                    (info.param.fast ? "Fast" : "");
                         });

TEST_F(Kernel, CountZeroSendsTheHeaderAlone)
{
    size_link(false);
    vboard::poke(board(), 0x809900, 77);
    EXPECT_EQ(putmem(0x809900, 0, nullptr), NO_ERR);
    EXPECT_EQ(writes(), header(1, 0, 0x809900));
    clear_log();
    EXPECT_EQ(getmem(0x809900, 0, nullptr), NO_ERR);
    EXPECT_EQ(writes(), header(2, 0, 0x809900));
    EXPECT_EQ(vboard::peek(board(), 0x809900), 77u);
    // The kernel is ready for the next command.
    uint32_t word = 0;
    EXPECT_EQ(getmem(0x809900, 1, &word), NO_ERR);
    EXPECT_EQ(word, 77u);
}

// Addresses in, or blocks reaching, the 0xF00000 block are refused before
// anything is sent; the test is on address + count, not the last word.
TEST_F(Kernel, HostPortAddressesAreRefused)
{
    struct Case {
        uint32_t address;
        uint32_t count;
        bool refused;
    };
    const Case cases[] = {
        {0xF00000, 1, true},       {0xFFFFFF, 1, true},         {0xEFFFFF, 1, true},
        {0xEFFF00, 0x100, true},   {0x7F0000, 0x800000, true},  {0x1F00005, 0, true},
        {0xEFFFFE, 1, false},      {0xEFFFFF, 0, false},        {0x809800, 1, false},
    };
    size_link(false);
    uint32_t word = 5; // refused transfers never touch it
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << " " << c.count);
        clear_log();
        const MSGS put = putmem(c.address, c.count, &word);
        const MSGS get = getmem(c.address, c.count, &word);
        EXPECT_EQ(put, c.refused ? HOST_PORT : NO_ERR);
        EXPECT_EQ(get, c.refused ? HOST_PORT : NO_ERR);
        if (c.refused) {
            EXPECT_TRUE(wire.log.empty());
        }
    }
}

// A link that dies in the header or in the data: the transfer's code, the
// first-unit wait back at its value after fast mode, the guard closed.
TEST_F(Kernel, FailedTransfersEndCleanly)
{
    uint32_t words[10] = {};
    for (int fast : {0, 1}) {
        for (int64_t alive : {0, 2, 4, 7}) {
            SCOPED_TRACE(::testing::Message() << "fast " << fast << " alive " << alive);
            for (bool reading : {true, false}) {
                start(vboard::BoardKind::K51);
                size_link(true);
                guard_on();
                FAST_FLAG = fast;
                timeout = 2; // later units are polled, so fast mode can fail too
                die_after(board(), alive);
                const MSGS rc = reading ? getmem(0x809800, 10, words)
                                        : putmem(0x809800, 10, words);
                EXPECT_EQ(rc, alive < 4 ? XMIT_ERR : reading ? RECV_ERR : XMIT_ERR);
                EXPECT_EQ(MAX_WAIT, 100000);
                EXPECT_EQ(wire.depth, 0);
            }
        }
    }
}

TEST_F(Kernel, TransactionsOpenOneGuardedSection)
{
    size_link(true);
    guard_on();
    uint32_t word = 1;
    ASSERT_EQ(putmem(0x809800, 1, &word), NO_ERR);
    ASSERT_EQ(getmem(0x809800, 1, &word), NO_ERR);
    ASSERT_EQ(GET_DEBUG_CTXT(), NO_ERR);
    ASSERT_EQ(RUN_CPU(), NO_ERR);
    ASSERT_EQ(HALT_CPU(), NO_ERR);
    ASSERT_EQ(SSTEP_CPU(), NO_ERR);
    EXPECT_EQ(wire.claims, 6);
    EXPECT_EQ(wire.depth, 0);
    EXPECT_EQ(wire.max_depth, 1);
}

TEST_F(Kernel, DelayUnitReadsPort378)
{
    wire.base = 0x278;
    ports(0x278);
    struct Case {
        int units;
        int reads;
    };
    for (Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 500}, Case{7, 3500}}) {
        clear_log();
        mydelay(c.units);
        EXPECT_EQ(reads_of(0x378), c.reads) << c.units;
        EXPECT_EQ(static_cast<int>(wire.log.size()), c.reads) << c.units;
    }
}

// ---- Run, halt, context ------------------------------------------------------------------

TEST_F(Kernel, ContextRunAndHalt)
{
    size_link(false);
    ASSERT_EQ(GET_DEBUG_CTXT(), NO_ERR);
    EXPECT_EQ(DEBUG_CTXT, CTX);

    clear_log();
    ASSERT_EQ(RUN_CPU(), NO_ERR);
    EXPECT_EQ(board().run, vboard::RunState::Running);
    EXPECT_NE(ctx(CTXT_FREERUN), 0u);
    EXPECT_EQ(writes(), sent_word(D, C, CMD_RUN, 0, false));
    EXPECT_GE(reads_of(D), 20 * 500);

    ASSERT_EQ(HALT_CPU(), NO_ERR);
    EXPECT_EQ(board().run, vboard::RunState::Halted);
    EXPECT_EQ(ctx(CTXT_FREERUN), 0u);
}

TEST_F(Kernel, RunReportsItsSendAndStillWaits)
{
    die_after(board(), 0);
    EXPECT_EQ(RUN_CPU(), XMIT_ERR);
    EXPECT_GE(reads_of(D), 20 * 500);
}

TEST_F(Kernel, HaltFailuresAreReceiveErrors)
{
    struct Case {
        const char* name;
        void (*fault)(vboard::Board&);
    };
    const Case cases[] = {
        {"command not taken", [](vboard::Board& b) { die_after(b, 0); }},
        {"no acknowledge", [](vboard::Board& b) { vboard::faults(b).no_ack = true; }},
        {"no reply word", [](vboard::Board& b) { vboard::faults(b).short_reply = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(vboard::BoardKind::K51);
        size_link(false);
        guard_on();
        c.fault(board());
        EXPECT_EQ(HALT_CPU(), RECV_ERR);
        EXPECT_EQ(wire.depth, 0);
    }
}

TEST_F(Kernel, ContextAddressFailures)
{
    die_after(board(), 0);
    EXPECT_EQ(GET_DEBUG_CTXT(), XMIT_ERR);
    start(vboard::BoardKind::K51);
    size_link(false);
    die_after(board(), 1);
    EXPECT_EQ(GET_DEBUG_CTXT(), RECV_ERR);
    EXPECT_EQ(DEBUG_CTXT, 0u);
}

// ---- Single step ----------------------------------------------------------------------------

class KernelStep : public Kernel {
protected:
    void SetUp() override
    {
        Kernel::SetUp();
        prepare(vboard::BoardKind::K51);
    }

    void prepare(vboard::BoardKind kind)
    {
        start(kind);
        TARGET = kind == vboard::BoardKind::K52 ? 1 : 0;
        size_link(false);
        ASSERT_EQ(GET_DEBUG_CTXT(), NO_ERR);
        seed_vectors();
        set_ctx(CTXT_PC, 0x809850);
        set_ctx(CTXT_IE, 0x4);
        clear_log();
    }

    // The step vectors for the seeded words.
    std::vector<uint32_t> step_vectors()
    {
        if (TARGET == 1)
            return std::vector<uint32_t>(7, 0x1006);
        return {0x6A000005, 0x6A000004, seeded[2], 0x6A000002, 0x6A000001, 0x6A000000, 0x1006};
    }
};

TEST_F(KernelStep, StepMovesThePcOneWord)
{
    EXPECT_EQ(SSTEP_CPU(), NO_ERR);
    EXPECT_EQ(ctx(CTXT_PC), 0x809851u);
    EXPECT_EQ(ctx(CTXT_dT), vboard::kStepCycles);
    EXPECT_EQ(vectors(), seeded); // no swap asked for
}

// A swapped step writes the vectors and puts the saved words back after a
// success or a recovered step; they stay after the other failures.
TEST_F(KernelStep, VectorSwap)
{
    struct Case {
        const char* name;
        void (*fault)(vboard::Board&);
        MSGS code;
        bool restored;
    };
    const Case cases[] = {
        {"success", [](vboard::Board&) {}, NO_ERR, true},
        {"reply 1", [](vboard::Board& b) { vboard::faults(b).step_reply_nonzero = true; }, COM_ERR,
         false},
        {"lost, answers the strobe",
         [](vboard::Board& b) { vboard::faults(b).no_ack_step = true; }, Recover1, true},
        {"lost, halt lost too", [](vboard::Board& b) { vboard::faults(b).no_ack = true; },
         RECV_ERR, true},
        {"lost for good",
         [](vboard::Board& b) { vboard::faults(b).no_ack_after_strobe = true; }, Recover2, false},
        {"command not taken", [](vboard::Board& b) { die_after(b, 22); }, XMIT_ERR, false},
    };
    for (auto kind : {vboard::BoardKind::K51, vboard::BoardKind::K52}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == vboard::BoardKind::K52 ? " K52" : " K51"));
            prepare(kind);
            swap_en = 1;
            c.fault(board());
            EXPECT_EQ(SSTEP_CPU(), c.code);
            EXPECT_EQ(vectors(), c.restored ? seeded : step_vectors());
        }
    }
}

// A step that ran but whose vectors could not be put back is a failure:
// the board is left with the step's vectors in place.
TEST_F(KernelStep, FailedVectorRestoreFailsTheStep)
{
    swap_en = 1;
    const uint64_t before = board().words_moved;
    ASSERT_EQ(SSTEP_CPU(), NO_ERR);
    const int64_t words = static_cast<int64_t>(board().words_moved - before);

    prepare(vboard::BoardKind::K51);
    swap_en = 1;
    die_after(board(), words - 1);  // the link drops on the restore's last word
    EXPECT_EQ(SSTEP_CPU(), XMIT_ERR);
}

// A swapped step whose vectors cannot be written is not taken: the host
// stops at the failed write and never sends the step command.
TEST_F(KernelStep, FailedVectorSwapSendsNoStep)
{
    swap_en = 1;
    // The seven-word read (11 words) and the write's header (4) and first
    // vector pass; the second vector, 0x6A000004, finds the link dead.
    die_after(board(), 16);
    EXPECT_EQ(SSTEP_CPU(), XMIT_ERR);
    EXPECT_EQ(last_write(D), 0x04);
}

// A lost step that the strobe recovers reports Recover1 only when the
// program is halted with its interrupts off and the vectors are back; a
// failed write on the way is the step's result.
TEST_F(KernelStep, FailedWriteInTheRecoveryIsTheResult)
{
    struct Case {
        const char* name;
        int64_t alive; // words before the link drops
        bool ie_cleared;
    };
    // Before the recovery's writes: the vectors read (11) and written (11),
    // the step command (1), the halt command and its reply (2); then the IE
    // write (5) and the vectors put back (11).
    const Case cases[] = {
        {"IE write", 26, false},
        {"vectors put back", 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(vboard::BoardKind::K51);
        swap_en = 1;
        faults().no_ack_step = true;
        die_after(board(), c.alive);
        EXPECT_EQ(SSTEP_CPU(), XMIT_ERR);
        EXPECT_EQ(ctx(CTXT_IE), c.ie_cleared ? 0u : 4u);
        EXPECT_EQ(vectors(), step_vectors());
    }
}

TEST_F(KernelStep, RecoveredStepHaltsAndClearsIe)
{
    guard_on();
    faults().no_ack_step = true;
    EXPECT_EQ(SSTEP_CPU(), Recover1);
    EXPECT_EQ(ctx(CTXT_IE), 0u);
    EXPECT_EQ(board().run, vboard::RunState::Halted);
    // The nested halt and IE write ran inside the step's one section.
    EXPECT_EQ(wire.claims, 1);
    EXPECT_EQ(wire.max_depth, 1);
    EXPECT_EQ(wire.depth, 0);
    EXPECT_EQ(No_MTask, 0);
    // The step command, the strobe, the halt command and its reply, then
    // the IE word written with 0.
    std::vector<Access> expected = sent_word(D, C, CMD_SSTEP, 0, false);
    expected.push_back(W(C, 5));
    std::vector<Access> halt = sent_word(D, C, CMD_HALT, 0, false);
    expected.insert(expected.end(), halt.begin(), halt.end());
    for (int i = 0; i < 8; ++i) {
        expected.push_back(W(C, 5));
        expected.push_back(W(C, 4));
    }
    std::vector<Access> ie = header(CMD_PUTMEM, 1, CTX + CTXT_IE);
    expected.insert(expected.end(), ie.begin(), ie.end());
    std::vector<Access> zero = sent_word(D, C, 0, 0, false);
    expected.insert(expected.end(), zero.begin(), zero.end());
    EXPECT_EQ(writes(), expected);
    // 500 unanswered tests, a delay unit after each, before the strobe.
    EXPECT_GE(reads_of(D), 500 * 500);
}

// The halt and IE write nested in a recovered step run inside the step's
// one claim of the port, whether or not the host is taken as multitasking;
// a halt whose reply breaks off after the acknowledge keeps the claim for
// the rest of the recovery.
TEST_F(KernelStep, RecoveryKeepsTheStepsClaim)
{
    struct Case {
        const char* name;
        bool no_mtask;  // the switch NOMTASK
        bool reply_cut; // the halt's reply stops after its acknowledge
        MSGS result;
    };
    const Case cases[] = {
        {"halt answered", false, false, Recover1},
        {"halt answered, NOMTASK", true, false, Recover1},
        {"halt reply cut", false, true, RECV_ERR},
        {"halt reply cut, NOMTASK", true, true, RECV_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(vboard::BoardKind::K51);
        No_MTask = c.no_mtask ? 1 : 0;
        EXPECT_EQ(Detect_Windows(), c.no_mtask ? NO_ERR : ENBL_WIN);
        wire.claims = wire.releases = wire.depth = wire.max_depth = 0;
        faults().no_ack_step = true;
        // Once the halt command is out, the acknowledge shows once and the
        // reply's first unit never does. The words sent are followed in the
        // log as it grows, a byte a data write, least significant first.
        std::size_t logged = 0;
        int bytes = 0;
        uint32_t word = 0, last_sent = 0;
        bool acknowledged = false;
        if (c.reply_cut)
            wire.in_filter = [&](uint16_t reg, uint8_t value) {
                for (; logged < wire.log.size(); ++logged)
                    if (wire.log[logged].write && wire.log[logged].address == D) {
                        word = word >> 8 | uint32_t{wire.log[logged].value} << 24;
                        if (++bytes % 4 == 0)
                            last_sent = word;
                    }
                if (reg != 1 || last_sent != CMD_HALT)
                    return value;
                if (!acknowledged) {
                    acknowledged = (value & STATUS_HPACK) == 0;
                    return value;
                }
                return static_cast<uint8_t>(value | STATUS_HPACK);
            };
        EXPECT_EQ(SSTEP_CPU(), c.result);
        EXPECT_EQ(wire.claims, 1);
        EXPECT_EQ(wire.max_depth, 1);
        EXPECT_EQ(wire.depth, 0);
        EXPECT_EQ(No_MTask, c.no_mtask ? 1 : 0);
    }
}

TEST_F(KernelStep, UnrecoveredStepLeavesTheStrobeAsserted)
{
    faults().no_ack_after_strobe = true;
    EXPECT_EQ(SSTEP_CPU(), Recover2);
    EXPECT_EQ(last_write(C), 5);
    EXPECT_EQ(ctx(CTXT_IE), 4u);
}

TEST_F(KernelStep, NoSwapWithoutTheSavedWords)
{
    faults().short_reply = true; // the seven-word read comes back short
    swap_en = 1;
    // The step's acknowledge is missing too, and so is the halt's reply
    // in the recovery.
    EXPECT_EQ(SSTEP_CPU(), RECV_ERR);
    EXPECT_EQ(vectors(), seeded);
}

// ---- Step measurement ----------------------------------------------------------------------

TEST_F(KernelStep, MeasurementRestoresPcAndCycles)
{
    set_ctx(CTXT_dT, 1234);
    for (int swap : {0, 1}) {
        swap_en = swap;
        dT_Test_NOP = 0;
        EXPECT_EQ(SSTEP_NOP(), NO_ERR);
        EXPECT_EQ(dT_Test_NOP, vboard::kStepCycles - 1);
        EXPECT_EQ(ctx(CTXT_PC), 0x809850u);
        EXPECT_EQ(ctx(CTXT_dT), 1234u);
        EXPECT_EQ(swap_en, swap);
        EXPECT_EQ(vectors(), seeded);
    }
}

TEST_F(KernelStep, FailedMeasurementStillRestoresPcAndCycles)
{
    set_ctx(CTXT_dT, 1234);
    dT_Test_NOP = 99;
    faults().step_reply_nonzero = true;
    EXPECT_EQ(SSTEP_NOP(), COM_ERR);
    EXPECT_EQ(ctx(CTXT_PC), 0x809850u);
    EXPECT_EQ(ctx(CTXT_dT), 1234u);
    EXPECT_EQ(swap_en, 0);
    EXPECT_EQ(dT_Test_NOP, 99u);

    prepare(vboard::BoardKind::K51);
    set_ctx(CTXT_dT, 1234);
    swap_en = 1;
    faults().no_ack_step = true;
    EXPECT_EQ(SSTEP_NOP(), Recover1);
    EXPECT_EQ(ctx(CTXT_PC), 0x809850u);
    EXPECT_EQ(ctx(CTXT_dT), 1234u);
    EXPECT_EQ(swap_en, 1);
}

TEST_F(KernelStep, MeasurementStopsAtAFailedRead)
{
    die_after(board(), 0);
    EXPECT_EQ(SSTEP_NOP(), XMIT_ERR);
    EXPECT_EQ(swap_en, 0);
}

} // namespace
