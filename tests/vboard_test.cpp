// The virtual board driven at register level as the host drives it: reset
// behaviour of HPACK, the kernel's commands in both reply modes, the mode
// switch, run, halt and step, the faults, the memory map and the port log.
#include "vboard/models.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include "support/vboard_host.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace vboard;
using vboard_test::Host;

namespace {

bool hpack_low(Board& b)
{
    return !(port_in(b, 1) & 0x08);
}

struct KernelBoard : ::testing::Test {
    std::unique_ptr<Board> board = make_board(BoardKind::K51);
    Host host{*board};
    void SetUp() override { start_kernel(*board); }

    uint32_t ctx(uint32_t index) { return peek(*board, kContextAddress + index); }

    uint32_t command_with_reply(uint32_t command)
    {
        uint32_t reply = 0xDEADBEEF;
        EXPECT_TRUE(host.xmit(command));
        EXPECT_TRUE(host.recv(reply));
        return reply;
    }

    // The two writes that move the kernel to byte-mode replies.
    void switch_to_byte_mode()
    {
        ASSERT_TRUE(host.putmem(kSizeLoc, {3}));
        ASSERT_TRUE(host.putmem(kSizeLoc + 1, {static_cast<uint32_t>(-8)}));
        host.set_byte_mode(true);
    }
};

} // namespace

// ---- Reset and the HPACK line ---------------------------------------------

struct ResetCase {
    const char* name;
    bool kernel;
    bool low_in_reset;
    bool stuck_high;
    bool in_reset, after_reset, after_strobe; // HPACK low at the three steps
};

TEST(VboardReset, HpackThroughTheResetTest)
{
    const ResetCase cases[] = {
        {"no kernel", false, false, false, false, false, true},
        {"kernel resident", true, false, false, false, false, true},
        {"stuck low in reset", true, true, false, true, false, true},
        {"stuck high", true, false, true, false, false, false},
    };
    for (const ResetCase& c : cases) {
        auto b = make_board(BoardKind::K51);
        if (c.kernel)
            start_kernel(*b);
        faults(*b).hpack_low_in_reset = c.low_in_reset;
        faults(*b).hpack_stuck_high = c.stuck_high;
        port_out(*b, 2, 0);
        EXPECT_EQ(hpack_low(*b), c.in_reset) << c.name;
        port_out(*b, 2, 4);
        EXPECT_EQ(hpack_low(*b), c.after_reset) << c.name;
        port_out(*b, 2, 5);
        EXPECT_EQ(hpack_low(*b), c.after_strobe) << c.name;
    }
}

TEST(VboardReset, StrobeHeldInResetIsNoAnswerAndLeavingResetWithStrobeIsOne)
{
    auto b = make_board(BoardKind::K51);
    port_out(*b, 2, 1); // strobe bit with INIT low: still in reset
    EXPECT_FALSE(hpack_low(*b));
    port_out(*b, 2, 5); // reset released with the strobe set
    EXPECT_TRUE(hpack_low(*b));
}

TEST(VboardReset, BootByteAfterTheResetTestNeedsNoNewStrobe)
{
    auto b = make_board(BoardKind::K51);
    port_out(*b, 2, 0);
    port_out(*b, 2, 4);
    port_out(*b, 2, 5); // the reset test leaves HPSTB asserted
    // The boot loader's first byte: data, control 5 again (no new edge), release.
    port_out(*b, 0, 8);
    port_out(*b, 2, 5);
    EXPECT_TRUE(hpack_low(*b));
    port_out(*b, 2, 4);
    EXPECT_EQ(b->boot_bytes, 1u);
    EXPECT_FALSE(hpack_low(*b));
}

TEST_F(KernelBoard, ResetStopsTheKernel)
{
    host.reset();
    EXPECT_TRUE(host.send_all({3})); // strobes are still answered...
    uint32_t w = 0;
    EXPECT_FALSE(host.recv(w)); // ...but nobody replies
    EXPECT_EQ(board->boot_bytes, 4u);
    start_kernel(*board);
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

TEST_F(KernelBoard, ResetInTheMiddleOfAWordStartsTheNextWordAfresh)
{
    port_out(*board, 0, 0x55);
    port_out(*board, 2, 5);
    port_out(*board, 2, 4); // one stray byte
    host.reset();
    start_kernel(*board);
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

// ---- Lines -----------------------------------------------------------------

TEST_F(KernelBoard, DataRegisterReadsTheLatchUnlessTheDirectionIsReversed)
{
    port_out(*board, 0, 0x3C);
    EXPECT_EQ(port_in(*board, 0), 0x3C);
    port_out(*board, 2, 0x24);
    EXPECT_EQ(port_in(*board, 0), 0xFF); // nobody drives the lines
    EXPECT_EQ(port_in(*board, 2), 0x24);
    // Idle: HPACK high, nibble 0 with the BUSY bit inverted.
    EXPECT_EQ(port_in(*board, 1), 0x88);
}

TEST_F(KernelBoard, NibbleRepliesShowOnTheStatusLinesWithBusyInverted)
{
    ASSERT_TRUE(host.putmem(0x809800, {0x8F00A5E7}));
    ASSERT_TRUE(host.send_all({2, 1, 0x809800, 1}));
    const uint8_t nibbles[] = {0x7, 0xE, 0x5, 0xA, 0x0, 0x0, 0xF, 0x8};
    for (uint8_t n : nibbles) {
        uint8_t status = port_in(*board, 1);
        EXPECT_EQ(status & 0x08, 0); // HPACK low while a unit is on the lines
        EXPECT_EQ(status >> 4, n ^ 8);
        port_out(*board, 2, 5);
        port_out(*board, 2, 4);
    }
    EXPECT_FALSE(hpack_low(*board));
}

// ---- Kernel commands -------------------------------------------------------

TEST_F(KernelBoard, MemoryWriteAndReadInNibbleMode)
{
    std::vector<uint32_t> data{0x00000000, 0xFFFFFFFF, 0x12345678, 0x80000001};
    ASSERT_TRUE(host.putmem(0x809C10, data));
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(peek(*board, 0x809C10 + i), data[i]);
    std::vector<uint32_t> back;
    ASSERT_TRUE(host.getmem(0x809C10, 4, back));
    EXPECT_EQ(back, data);
}

TEST_F(KernelBoard, CountZeroMovesNothingAndKeepsTheKernelInStep)
{
    poke(*board, 0x809800, 7);
    ASSERT_TRUE(host.putmem(0x809800, {}));
    std::vector<uint32_t> back;
    ASSERT_TRUE(host.getmem(0x809800, 0, back));
    EXPECT_FALSE(hpack_low(*board)); // no reply
    EXPECT_EQ(peek(*board, 0x809800), 7u);
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

TEST_F(KernelBoard, LaterUnitsReadWithoutPollingAndFirstUnitsToo)
{
    poke(*board, 0x809900, 0xCAFEF00D);
    poke(*board, 0x809901, 0x0BADC0DE);
    for (int32_t max_wait : {1000, 0}) {
        for (int32_t timeout : {0, -1, 3}) {
            host.max_wait = max_wait;
            host.timeout = timeout;
            std::vector<uint32_t> back;
            ASSERT_TRUE(host.getmem(0x809900, 2, back));
            EXPECT_EQ(back, (std::vector<uint32_t>{0xCAFEF00D, 0x0BADC0DE}))
                << max_wait << " " << timeout;
        }
    }
}

TEST_F(KernelBoard, ContextBlockAndItsAddress)
{
    EXPECT_EQ(command_with_reply(3), kContextAddress);
    // A fresh context rests at the kernel's own idle loop.
    EXPECT_EQ(ctx(kCtxPC), kIdleLoop);
    EXPECT_EQ(peek(*board, kIdleLoop), kIdleLoopWord);
    EXPECT_GE(kIdleLoop, kContextAddress + kContextWords);
    EXPECT_LT(kIdleLoop, kSizeLoc);
    EXPECT_EQ(ctx(kCtxDT), kStepOverhead);
    EXPECT_NE(peek(*board, kTimer1Period), 0u);
    EXPECT_EQ(ctx(kCtxSP), kSpDefault);
    EXPECT_EQ(ctx(kCtxFreeRun), 0u);
    EXPECT_EQ(peek(*board, kStepLoc), kNopWord);
    // The block lies in the kernel's area and clear of its other locations.
    uint32_t end = kContextAddress + kContextWords;
    EXPECT_GE(kContextAddress, kKernelArea);
    EXPECT_LE(end, kSizeLoc);
    EXPECT_GE(kContextAddress, kVectLoc + 8);
}

TEST_F(KernelBoard, RunThenHaltWithAcknowledge)
{
    ASSERT_TRUE(host.xmit(4));
    EXPECT_FALSE(hpack_low(*board)); // run has no reply
    EXPECT_EQ(ctx(kCtxFreeRun), 1u);
    EXPECT_EQ(board->run, RunState::Running);
    ASSERT_TRUE(host.xmit(6));
    EXPECT_TRUE(hpack_low(*board)); // the acknowledge
    uint32_t reply = 1;
    ASSERT_TRUE(host.recv(reply));
    EXPECT_EQ(reply, 0u);
    EXPECT_EQ(ctx(kCtxFreeRun), 0u);
    EXPECT_EQ(board->run, RunState::Halted);
    EXPECT_NE(ctx(kCtxDT), 0u); // cycles of the run
}

void on_user_signal(int) {}

// A test's hold of a halt: the host that halted a running program stays in
// that port access, the board saying so, until the test lets it go or a
// signal reaches the host; the setting is taken once.
TEST_F(KernelBoard, HeldHaltKeepsTheHostUntilLetGoOrSignalled)
{
    struct sigaction caught {};
    struct sigaction before {};
    caught.sa_handler = on_user_signal;
    caught.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &caught, &before);
    const pthread_t host_thread = pthread_self();
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "a signal" : "let go");
        ASSERT_TRUE(host.xmit(4));
        faults(*board).hold_next_halt = true;
        bool held = false;
        bool let_go = false;
        std::thread tester([&] {
            volatile uint8_t& holding = board->faults.holding.raw; // the host's thread changes it
            auto until = [&](uint8_t value, std::chrono::seconds limit) {
                const auto give_up = std::chrono::steady_clock::now() + limit;
                while (holding != value && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return holding == value;
            };
            held = until(1, std::chrono::seconds(60)) && board->run == RunState::Halted;
            if (by_signal) {
                pthread_kill(host_thread, SIGUSR1);
                let_go = until(0, std::chrono::seconds(20)); // well before the hold's own limit
            }
            holding = 0;
        });
        EXPECT_TRUE(host.xmit(6));
        tester.join();
        EXPECT_TRUE(held);
        EXPECT_TRUE(let_go || !by_signal) << "the signal did not end the hold";
        EXPECT_FALSE(faults(*board).holding);
        EXPECT_FALSE(faults(*board).hold_next_halt);
        uint32_t reply = 1;
        ASSERT_TRUE(host.recv(reply)); // the halt's answer, after the hold
        EXPECT_EQ(reply, 0u);
    }
    sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(KernelBoard, SingleStepMovesThePcAndCountsCycles)
{
    poke(*board, kContextAddress + kCtxPC, kStepLoc);
    ASSERT_TRUE(host.xmit(5));
    EXPECT_TRUE(hpack_low(*board));
    uint32_t reply = 1;
    ASSERT_TRUE(host.recv(reply));
    EXPECT_EQ(reply, 0u);
    EXPECT_EQ(ctx(kCtxPC), kStepLoc + 1);
    EXPECT_EQ(ctx(kCtxDT), kStepCycles);
}

TEST_F(KernelBoard, StepReplyNonZeroFault)
{
    faults(*board).step_reply_nonzero = true;
    EXPECT_EQ(command_with_reply(5), 1u);
}

TEST_F(KernelBoard, UnknownWordsAreIgnored)
{
    EXPECT_TRUE(host.send_all({0, 7, 8, 0xFFFFFFFF}));
    EXPECT_FALSE(hpack_low(*board));
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

TEST_F(KernelBoard, HugeReadIsStreamedWordByWord)
{
    poke(*board, 0x809800, 11);
    poke(*board, 0x809801, 22);
    ASSERT_TRUE(host.send_all({2, 0xFFFFFFFF, 0x809800, 1}));
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(host.recv(a));
    ASSERT_TRUE(host.recv(b));
    EXPECT_EQ(a, 11u);
    EXPECT_EQ(b, 22u);
}

// ---- Reply modes -----------------------------------------------------------

TEST_F(KernelBoard, ModeSwitchToBytesAndBack)
{
    switch_to_byte_mode();
    poke(*board, 0x809810, 0xA1B2C3D4);
    log_enable(*board, true);
    std::vector<uint32_t> back;
    ASSERT_TRUE(host.getmem(0x809810, 1, back));
    EXPECT_EQ(back[0], 0xA1B2C3D4u);
    int strobes = 0;
    for (const PortLogEntry& e : port_log(*board))
        strobes += e.reg == 2 && e.value == (5 | 0xA0);
    EXPECT_EQ(strobes, 4); // four byte handshakes for the reply word

    // Back to nibbles: memory writes have no reply, so the next read is the
    // first in the new mode.
    ASSERT_TRUE(host.putmem(kSizeLoc, {7}));
    ASSERT_TRUE(host.putmem(kSizeLoc + 1, {static_cast<uint32_t>(-4)}));
    host.set_byte_mode(false);
    ASSERT_TRUE(host.getmem(0x809810, 1, back));
    EXPECT_EQ(back[0], 0xA1B2C3D4u);
}

TEST_F(KernelBoard, HalfWrittenPairKeepsNibbles)
{
    ASSERT_TRUE(host.putmem(kSizeLoc, {3})); // shift still -4
    std::vector<uint32_t> back;
    ASSERT_TRUE(host.getmem(kSizeLoc, 2, back));
    EXPECT_EQ(back, (std::vector<uint32_t>{3, static_cast<uint32_t>(-4)}));
}

// The sizing read: the host reads the first four units of the count as
// nibbles whatever the kernel's mode, then the shift word in the mode found.
TEST_F(KernelBoard, SizingReadsTheCountFromTheStatusLinesInBothModes)
{
    for (bool bytes : {false, true}) {
        if (bytes)
            switch_to_byte_mode();
        host.set_byte_mode(false);
        ASSERT_TRUE(host.send_all({2, 1, kSizeLoc, 1}));
        uint32_t count = 0;
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(host.poll(10));
            port_out(*board, 2, 5);
            count |= static_cast<uint32_t>(host.read_unit()) << (4 * k);
            port_out(*board, 2, 4);
        }
        if (!bytes) {
            EXPECT_EQ(count & 0xFFFF, 7u);
            for (int k = 4; k < 8; ++k) {
                ASSERT_TRUE(host.poll(10));
                port_out(*board, 2, 5);
                count |= static_cast<uint32_t>(host.read_unit()) << (4 * k);
                port_out(*board, 2, 4);
            }
            EXPECT_EQ(count, 7u);
        } else {
            EXPECT_EQ(count & 0xFFFF, 3u);
            host.set_byte_mode(true);
        }
        std::vector<uint32_t> shift;
        ASSERT_TRUE(host.getmem(kSizeLoc + 1, 1, shift));
        EXPECT_EQ(shift[0], static_cast<uint32_t>(bytes ? -8 : -4)) << bytes;
    }
}

// ---- The step that loses the kernel, and its resynchronisation -------------

// The host's recovery: assert HPSTB, wait for HPACK, send HALT (its first
// byte is taken when the strobe held since the interruption is released),
// then clear IE in the saved context.
TEST_F(KernelBoard, UnansweredStepIsInterruptedByTheStrobe)
{
    // no_ack: the halt goes unanswered too; no_ack_step: the halt is answered.
    for (bool step_only : {false, true}) {
        start_kernel(*board);
        poke(*board, kContextAddress + kCtxIE, 0x5);
        poke(*board, kContextAddress + kCtxPC, 0x809810);
        poke(*board, 0x809810, 0x60809810); // the program: BR to itself
        faults(*board) = {};
        (step_only ? faults(*board).no_ack_step : faults(*board).no_ack) = true;
        ASSERT_TRUE(host.xmit(5));
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(host.ack());
        EXPECT_EQ(board->run, RunState::Running);
        port_out(*board, 2, 5 | host.dir); // HPI_STRB(0)
        ASSERT_TRUE(host.ack());
        ASSERT_TRUE(host.xmit(6));
        EXPECT_EQ(hpack_low(*board), step_only);
        if (step_only) {
            uint32_t reply = 1;
            ASSERT_TRUE(host.recv(reply));
            EXPECT_EQ(board->run, RunState::Halted);
        }
        ASSERT_TRUE(host.putmem(kContextAddress + kCtxIE, {0}));
        EXPECT_EQ(ctx(kCtxIE), 0u);
        EXPECT_EQ(ctx(kCtxPC), 0x809810u); // the lost step moved nothing
        EXPECT_EQ(command_with_reply(3), kContextAddress);
    }
}

TEST_F(KernelBoard, HaltWithoutAcknowledge)
{
    faults(*board).no_ack = true;
    ASSERT_TRUE(host.xmit(6));
    EXPECT_FALSE(host.poll(500));
}

TEST_F(KernelBoard, StepThatLosesTheBoardIsNotAnsweredEvenAfterTheStrobe)
{
    faults(*board).no_ack_after_strobe = true;
    ASSERT_TRUE(host.xmit(5));
    EXPECT_FALSE(host.poll(100));
    port_out(*board, 2, 5);
    EXPECT_FALSE(host.poll(100));
    port_out(*board, 2, 4);
    EXPECT_FALSE(host.xmit(3));
    // A reset brings the port logic back; a new kernel answers again.
    faults(*board).no_ack_after_strobe = false;
    host.reset();
    port_out(*board, 2, 5);
    EXPECT_TRUE(host.ack());
    port_out(*board, 2, 4);
    start_kernel(*board);
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

// ---- Faults on replies and on the link -------------------------------------

TEST_F(KernelBoard, GarbledReply)
{
    poke(*board, 0x809800, 0x12345678);
    faults(*board).garbled_reply = true;
    std::vector<uint32_t> back;
    ASSERT_TRUE(host.getmem(0x809800, 1, back));
    EXPECT_EQ(back[0], 0x12345678u ^ 0xA5A5A5A5u);
    EXPECT_NE(command_with_reply(3), kContextAddress);
}

TEST_F(KernelBoard, ShortReplyLacksItsLastWord)
{
    faults(*board).short_reply = true;
    std::vector<uint32_t> back;
    EXPECT_FALSE(host.getmem(0x809800, 3, back));
    EXPECT_EQ(back.size(), 2u);
    ASSERT_TRUE(host.xmit(3));
    EXPECT_FALSE(host.poll(100)); // a one-word reply: nothing at all
    ASSERT_TRUE(host.xmit(5));
    EXPECT_FALSE(host.poll(100)); // nor the step's acknowledge
}

TEST_F(KernelBoard, LinkDiesAfterNWords)
{
    faults(*board).dead_after_words = 5; // the four header words and one reply
    poke(*board, 0x809800, 1);
    std::vector<uint32_t> back;
    EXPECT_FALSE(host.getmem(0x809800, 2, back));
    EXPECT_EQ(back, std::vector<uint32_t>{1});
    EXPECT_FALSE(host.xmit(3));
    port_out(*board, 2, 5);
    EXPECT_FALSE(host.ack());
}

TEST_F(KernelBoard, LinkDiesInTheMiddleOfAHeader)
{
    faults(*board).dead_after_words = 2;
    EXPECT_TRUE(host.xmit(1));
    EXPECT_TRUE(host.xmit(1));
    EXPECT_FALSE(host.xmit(0x809800));
}

// ---- Command word 9 ---------------------------------------------------------

TEST_F(KernelBoard, WordNineWithoutModelIsIgnored)
{
    ASSERT_TRUE(host.xmit(9));
    EXPECT_EQ(command_with_reply(3), kContextAddress);
}

// ---- Memory map ---------------------------------------------------------------

TEST(VboardMemory, WhereWordsLand)
{
    struct Case {
        BoardKind kind;
        uint32_t address;
        bool kept;
    };
    const Case cases[] = {
        {BoardKind::K51, 0x809800, true},  {BoardKind::K51, 0x809BFF, true},
        {BoardKind::K51, 0x809C00, true},  {BoardKind::K51, 0x809FFF, true},
        {BoardKind::K51, 0x808000, true},  {BoardKind::K51, 0x808064, true},
        {BoardKind::K51, 0x808068, false}, {BoardKind::K52, 0x808068, true},
        {BoardKind::K51, 0x808070, false}, {BoardKind::K51, 0x800000, false},
        {BoardKind::K51, 0x80A000, true},  {BoardKind::K51, 0x000000, true},
        {BoardKind::K51, 0x7FFFFF, true},  {BoardKind::K51, 0xFFFFFF, true},
        {BoardKind::K51, 0x1000000, false}, {BoardKind::K51, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        auto b = make_board(c.kind);
        EXPECT_EQ(peek(*b, c.address), 0u);
        poke(*b, c.address, 0xFEEDFACE);
        EXPECT_EQ(peek(*b, c.address), c.kept ? 0xFEEDFACEu : 0u) << std::hex << c.address;
        EXPECT_EQ(peek(*b, c.address ^ 1), 0u) << std::hex << c.address;
    }
}

// A word written anywhere in external memory is kept, however many pages
// were written before, and through a reset: a hundred pages one word each,
// then 30000 words in a row, then one word in every page of the space.
TEST(VboardMemory, EveryExternalWordWrittenIsKept)
{
    auto b = make_board(BoardKind::K51);
    eeprom(*b).words = 0; // no device in the way
    for (uint32_t n = 0; n < 100; ++n)
        poke(*b, 0x100000 + n * kPageWords, 0xA0000000 | n);
    for (uint32_t n = 0; n < 30000; ++n)
        poke(*b, 0x10000 + n, n);
    port_out(*b, 2, 0); // reset
    port_out(*b, 2, 4);
    for (uint32_t n = 0; n < 100; ++n)
        ASSERT_EQ(peek(*b, 0x100000 + n * kPageWords), 0xA0000000 | n) << n;
    for (uint32_t n = 0; n < 30000; ++n)
        ASSERT_EQ(peek(*b, 0x10000 + n), n) << n;
    for (uint32_t page = 0; page < kPageCount; ++page)
        poke(*b, page * kPageWords + 7, ~page);
    for (uint32_t page = 0; page < kPageCount; ++page) {
        const uint32_t address = page * kPageWords + 7;
        if (address >= 0x800000 && address < 0x80A000)
            continue; // the processor's internal block
        ASSERT_EQ(peek(*b, address), ~page) << std::hex << address;
    }
    EXPECT_FALSE(b->memory_refused);
}

// A write that cannot be kept is refused, not dropped: the board then
// answers nothing, so the host's transfer fails, until a reset.
TEST_F(KernelBoard, WriteThatCannotBeKeptSilencesTheBoardUntilReset)
{
    board->pool_room = 2;
    ASSERT_TRUE(host.putmem(0x1000, {1}));
    ASSERT_TRUE(host.putmem(0x2000, {2}));
    EXPECT_FALSE(host.putmem(0x3000, {3, 4}));
    EXPECT_TRUE(board->memory_refused);
    EXPECT_EQ(peek(*board, 0x3000), 0u);
    EXPECT_FALSE(host.xmit(2));
    host.reset();
    EXPECT_FALSE(board->memory_refused);
    EXPECT_EQ(peek(*board, 0x1000), 1u); // what was kept stays
    EXPECT_EQ(peek(*board, 0x2000), 2u);
}

// The page table is checked where it is read: a slot beyond the pages in
// use (a shared record changed under the program) reads as never written
// and takes a fresh page when written.
TEST(VboardMemory, PageSlotOutOfRangeIsNeverFollowed)
{
    auto b = make_board(BoardKind::K51);
    poke(*b, 0x5000, 11);
    b->page_index[0x9000 / kPageWords] = 60000;
    b->pool_room = 70000;
    EXPECT_EQ(peek(*b, 0x9000), 0u);
    poke(*b, 0x9000, 12);
    EXPECT_EQ(peek(*b, 0x9000), 12u);
    EXPECT_EQ(b->pool_used, 2u);
    b->pool_used = 1000000;
    EXPECT_EQ(peek(*b, 0x5000), 11u);
}

// Counts and indices of the record that another program sharing it could
// change while this one runs are checked where they are used: the board
// goes on answering, and (under the sanitizers) touches nothing outside its
// arrays.
TEST(VboardRecord, IndicesChangedUnderARunningBoardAreCheckedWhereUsed)
{
    const struct {
        const char* what;
        void (*spoil)(Board& b);
    } cases[] = {
        {"reply queue", [](Board& b) { b.queue_head = 0x40000000; b.queue_count = 3; }},
        {"reply queue count", [](Board& b) { b.queue_count = kReplyQueue + 5; }},
        {"bytes of a word", [](Board& b) { b.rx_bytes = 9; }},
        {"port log", [](Board& b) { log_enable(b, true, true); b.log.count = kLogCapacity + 50; }},
        {"byte log", [](Board& b) { b.bytes_taken.count = kByteLogCapacity + 50; }},
        {"page table", [](Board& b) { b.page_index[0x123] = 4000; b.pool_used = 1u << 30; }},
        // The fractal model's count of request words collected, far past its
        // eight; the request below hands it a word.
        {"model's own index", [](Board& b) {
             attach_model(b, ModelId::Mandel);
             const uint32_t collected = 0x40000000;
             std::memcpy(&b.model.state[32], &collected, sizeof collected);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = make_board(BoardKind::K51);
        Host host{*board};
        start_kernel(*board);
        ASSERT_TRUE(host.putmem(0x809900, {11, 22}));
        c.spoil(*board);
        std::vector<uint32_t> words;
        host.getmem(0x809900, 2, words); // may be lost to the change
        host.xmit(9);                    // a request for the model, if any
        host.xmit(1);
        board->rx_bytes = 0; // what a reset would leave: resynchronised
        board->queue_count = board->queue_head = 0;
        board->phase = KernelPhase::Command;
        words.clear();
        ASSERT_TRUE(host.getmem(0x809900, 2, words));
        EXPECT_EQ(words, (std::vector<uint32_t>{11, 22}));
        EXPECT_LE(port_log(*board).size(), kLogCapacity);
        EXPECT_LE(byte_log(*board).size(), kByteLogCapacity);
        EXPECT_EQ(peek(*board, 0x123000), 0u);
    }
}

// Another program sharing the record may leave any byte in a flag of it
// while this one runs: the board reads it as a byte, as true, and goes on
// (under the sanitizers, never loading a bool that holds neither 0 nor 1).
TEST(VboardRecord, FlagsChangedUnderARunningBoardAreReadAsBytes)
{
    const struct {
        const char* what;
        void* (*field)(Board& b);
    } cases[] = {
        {"strobe", [](Board& b) -> void* { return &b.strobe; }},
        {"reply in byte mode", [](Board& b) -> void* { return &b.tx_byte_mode; }},
        {"last word dropped", [](Board& b) -> void* { return &b.drop_last_word; }},
        {"kernel running", [](Board& b) -> void* { return &b.kernel_running; }},
        {"kernel lost", [](Board& b) -> void* { return &b.kernel_lost; }},
        {"memory refused", [](Board& b) -> void* { return &b.memory_refused; }},
        {"model busy", [](Board& b) -> void* { return &b.model.busy; }},
        {"model pacing", [](Board& b) -> void* { return &b.model.pacing; }},
        {"EEPROM busy", [](Board& b) -> void* { return &b.eeprom.busy; }},
        {"byte log overflowed", [](Board& b) -> void* { return &b.bytes_taken.overflowed; }},
        {"port log writes", [](Board& b) -> void* { return &b.log.writes; }},
        {"port log reads", [](Board& b) -> void* { return &b.log.reads; }},
        {"port log overflowed", [](Board& b) -> void* { return &b.log.overflowed; }},
        {"port log entry", [](Board& b) -> void* { return &b.log.entries[0].read; }},
        {"delayed branch taken", [](Board& b) -> void* { return &b.cpu.delay_taken; }},
        {"repeat", [](Board& b) -> void* { return &b.cpu.rpts; }},
        {"idle", [](Board& b) -> void* { return &b.cpu.idle; }},
        {"timers active", [](Board& b) -> void* { return &b.cpu.timers_active; }},
        {"timer started", [](Board& b) -> void* { return &b.cpu.timer_started[1]; }},
        {"no acknowledge", [](Board& b) -> void* { return &b.faults.no_ack; }},
        {"no step acknowledge", [](Board& b) -> void* { return &b.faults.no_ack_step; }},
        {"no halt acknowledge", [](Board& b) -> void* { return &b.faults.no_ack_halt; }},
        {"lost after a strobe", [](Board& b) -> void* { return &b.faults.no_ack_after_strobe; }},
        {"garbled reply", [](Board& b) -> void* { return &b.faults.garbled_reply; }},
        {"short reply", [](Board& b) -> void* { return &b.faults.short_reply; }},
        {"step reply", [](Board& b) -> void* { return &b.faults.step_reply_nonzero; }},
        {"HPACK low in reset", [](Board& b) -> void* { return &b.faults.hpack_low_in_reset; }},
        {"HPACK stuck high", [](Board& b) -> void* { return &b.faults.hpack_stuck_high; }},
        {"model frozen", [](Board& b) -> void* { return &b.faults.model_frozen; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = make_board(BoardKind::K51);
        Board& b = *board;
        Host host{b};
        start_kernel(b);
        log_enable(b, true, true);
        b.cpu.timers_active = true;
        ASSERT_TRUE(host.xmit(4)); // the kernel's idle loop runs
        std::memset(c.field(b), 2, 1);
        host.max_wait = 50; // a board the flag silences answers nothing
        std::vector<uint32_t> words;
        host.putmem(0x10000, {1, 2});
        host.getmem(0x809900, 2, words);
        host.getmem(kEepromBase, 1, words);
        for (uint32_t command : {5u, 6u, 4u}) {
            uint32_t reply = 0;
            host.xmit(command);
            host.recv(reply);
        }
        port_log(b);
        byte_log(b);

        std::memset(c.field(b), 0, 1);
        host.reset();
        start_kernel(b);
        ASSERT_TRUE(host.putmem(0x809900, {11}));
        ASSERT_TRUE(host.getmem(0x809900, 1, words));
        EXPECT_EQ(words, std::vector<uint32_t>{11});
    }
}

// ---- Port log -----------------------------------------------------------------

TEST_F(KernelBoard, PortLogRecordsWritesAndOptionallyReads)
{
    log_enable(*board, true);
    host.timeout = 0;
    ASSERT_TRUE(host.xmit(0x04030201));
    std::vector<PortLogEntry> expected;
    for (uint8_t byte = 1; byte <= 4; ++byte) {
        expected.push_back({0, byte, false});
        expected.push_back({2, 5, false});
        expected.push_back({2, 4, false});
    }
    EXPECT_EQ(port_log(*board), expected);

    log_clear(*board);
    log_enable(*board, true, true);
    port_in(*board, 1);
    port_out(*board, 0, 9);
    EXPECT_EQ(port_log(*board), (std::vector<PortLogEntry>{{1, 0x88, true}, {0, 9, false}}));

    log_enable(*board, false);
    log_clear(*board);
    port_out(*board, 0, 9);
    EXPECT_TRUE(port_log(*board).empty());
}

TEST_F(KernelBoard, PortLogStopsWhenFull)
{
    log_enable(*board, true);
    for (uint32_t i = 0; i < kLogCapacity + 10; ++i)
        port_out(*board, 0, static_cast<uint8_t>(i));
    EXPECT_EQ(port_log(*board).size(), kLogCapacity);
    EXPECT_TRUE(board->log.overflowed);
}
