// The virtual board's boot loader driven at register level: the K51 and K52
// streams, the entry point, the bus-control registers, the kernel starting
// only when its whole area was loaded, streams that make no sense, resets in
// the middle, and the log of the bytes the board took.
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include "support/vboard_host.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vboard;
using vboard_test::Host;

namespace {

struct BootBoard {
    std::unique_ptr<Board> board;
    Host host;

    explicit BootBoard(BoardKind kind) : board(make_board(kind)), host{*board} {}

    // The reset test's end state: reset released, HPSTB asserted.
    void reset()
    {
        host.out(2, 0);
        host.out(2, 4);
        host.out(2, 5);
    }

    bool byte(uint8_t b)
    {
        host.out(0, b);
        host.out(2, 5);
        bool acked = host.ack();
        host.out(2, 4);
        return acked;
    }

    bool words(const std::vector<uint32_t>& ws)
    {
        for (uint32_t w : ws)
            if (!host.xmit(w))
                return false;
        return true;
    }

    // The bus set-up of each board: K51 bytes 8, 0 and STRB0; K52 the word
    // 8, IOSTRB, STRB0, STRB1.
    bool setup()
    {
        if (board->kind == BoardKind::K51)
            return byte(8) && byte(0) && words({0x10F8});
        return words({8, 0xF8, 0x10F8, 0x10F8});
    }

    // A block as the stream carries it; the K52 adds a strobe word.
    std::vector<uint32_t> block(uint32_t start, const std::vector<uint32_t>& data) const
    {
        std::vector<uint32_t> out{static_cast<uint32_t>(data.size()), start};
        if (board->kind == BoardKind::K52)
            out.push_back(0x10F800);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    bool kernel_answers()
    {
        uint32_t reply = 0xDEADBEEF;
        return host.xmit(6) && host.recv(reply) && reply == 0;
    }
};

class BootKinds : public ::testing::TestWithParam<BoardKind> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Board, BootKinds, ::testing::Values(BoardKind::K51, BoardKind::K52),
                         [](const auto& info) {
                             return info.param == BoardKind::K51 ? "K51" : "K52";
                         });

TEST_P(BootKinds, ProgramStreamLoadsItsBlocksAndRunsWithoutKernel)
{
    BootBoard b(GetParam());
    poke(*b.board, 0x809900, 0x11111111); // between the blocks: must stay
    poke(*b.board, 0x809803, 0x22222222);
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words(b.block(0x809802, {0})));                 // the dummy block
    ASSERT_TRUE(b.words(b.block(0x809802, {0xA, 0xB})));
    ASSERT_TRUE(b.words(b.block(0x000100, {0xC})));               // external memory
    EXPECT_FALSE(boot_done(*b.board));
    ASSERT_TRUE(b.words({0}));
    EXPECT_TRUE(boot_done(*b.board));
    EXPECT_EQ(boot_entry(*b.board), 0x809802u);

    EXPECT_EQ(peek(*b.board, 0x809802), 0xAu);
    EXPECT_EQ(peek(*b.board, 0x809803), 0xBu);
    EXPECT_EQ(peek(*b.board, 0x000100), 0xCu);
    EXPECT_EQ(peek(*b.board, 0x809900), 0x11111111u);
    EXPECT_EQ(peek(*b.board, 0x809804), 0u);
    EXPECT_EQ(peek(*b.board, kStrb0Control), 0x10F8u);
    if (GetParam() == BoardKind::K52) {
        EXPECT_EQ(peek(*b.board, kIoStrbControl), 0xF8u);
        EXPECT_EQ(peek(*b.board, kBusControlK52), 0x10F8u);
    } else {
        EXPECT_EQ(peek(*b.board, kIoStrbControl), 0u);
    }

    // The program runs: strobes are answered, nobody replies.
    EXPECT_FALSE(b.board->kernel_running);
    uint32_t reply = 0;
    EXPECT_TRUE(b.host.xmit(6));
    EXPECT_FALSE(b.host.recv(reply));
    EXPECT_EQ(peek(*b.board, 0x809802), 0xAu); // words after the stream load nothing
}

TEST_P(BootKinds, KernelStartsOnlyWhenItsWholeAreaWasLoaded)
{
    BootBoard b(GetParam());
    std::vector<uint32_t> area(kKernelAreaWords, 0x5A5A5A5A);
    area[kSizeLoc - kKernelArea] = 3; // a byte-mode pair in the image...
    area[kSizeLoc + 1 - kKernelArea] = static_cast<uint32_t>(-8);

    // One word short of the area: no kernel.
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words(b.block(0x809800, {0})));
    ASSERT_TRUE(b.words(b.block(kKernelArea, {area.begin(), area.end() - 1})));
    ASSERT_TRUE(b.words({0}));
    EXPECT_TRUE(boot_done(*b.board));
    EXPECT_FALSE(b.board->kernel_running);
    EXPECT_FALSE(b.kernel_answers());

    // The whole area in two blocks, the dummy block at its first word.
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words(b.block(kKernelArea, {0})));
    ASSERT_TRUE(b.words(b.block(kKernelArea, {area.begin(), area.begin() + 100})));
    ASSERT_TRUE(b.words(b.block(kKernelArea + 100, {area.begin() + 100, area.end()})));
    ASSERT_TRUE(b.words({0}));
    EXPECT_TRUE(b.board->kernel_running);
    EXPECT_FALSE(kernel_byte_mode(*b.board)); // ...still nibble replies at first
    EXPECT_TRUE(b.kernel_answers());           // a halt is answered at once
    EXPECT_EQ(peek(*b.board, kKernelArea), 0x5A5A5A5Au);
}

TEST_P(BootKinds, ByteLogHoldsEveryByteTaken)
{
    BootBoard b(GetParam());
    byte_log_clear(*b.board);
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words({1, 0x12345678}));
    std::vector<uint8_t> expected = GetParam() == BoardKind::K51
        ? std::vector<uint8_t>{8, 0, 0xF8, 0x10, 0, 0}
        : std::vector<uint8_t>{8, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8, 0x10, 0, 0, 0xF8, 0x10, 0, 0};
    expected.insert(expected.end(), {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(byte_log(*b.board), expected);
    byte_log_clear(*b.board);
    EXPECT_TRUE(byte_log(*b.board).empty());
}

TEST(VboardBoot, ResetInTheMiddleStartsAFreshStream)
{
    BootBoard b(BoardKind::K51);
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words({5, 0x809810, 1, 2})); // three words short
    ASSERT_TRUE(b.byte(0x77));                 // and half a word
    b.reset();
    ASSERT_TRUE(b.setup());
    ASSERT_TRUE(b.words({1, 0x809820, 9, 0}));
    EXPECT_TRUE(boot_done(*b.board));
    EXPECT_EQ(boot_entry(*b.board), 0x809820u);
    EXPECT_EQ(peek(*b.board, 0x809820), 9u);
    EXPECT_EQ(peek(*b.board, 0x809812), 0u);
}

TEST(VboardBoot, StreamsThatMakeNoSenseAreTakenWithoutHarm)
{
    // A K52 stream on the K51: the word 8 splits into the two width bytes
    // and the rest goes out of step; every byte is still acknowledged.
    BootBoard k51(BoardKind::K51);
    k51.reset();
    EXPECT_TRUE(k51.words({8, 0xF8, 0x10F8, 0x10F8, 1, 0x809802, 0x10F800, 0, 0}));
    EXPECT_TRUE(k51.words({0xFFFFFFFF, 0xFFFFFF00, 7, 7, 7})); // a huge block at the top

    // The K51 boot stream on the K52: the two width bytes start a word.
    BootBoard k52(BoardKind::K52);
    k52.reset();
    EXPECT_TRUE(k52.byte(8) && k52.byte(0));
    EXPECT_TRUE(k52.words({0x10F8, 1, 0x809802, 0, 0}));
    EXPECT_FALSE(k52.board->kernel_running);
}

TEST(VboardBoot, DeadLinkStopsTheStream)
{
    BootBoard b(BoardKind::K51);
    b.reset();
    faults(*b.board).dead_after_words = static_cast<int64_t>(b.board->words_moved) + 3;
    ASSERT_TRUE(b.setup()); // width and STRB0
    ASSERT_TRUE(b.words({1}));
    EXPECT_FALSE(b.words({0x809802}));
}
