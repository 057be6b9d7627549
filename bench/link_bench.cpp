// Host-time throughput of target memory transfers over the virtual board:
// getmem and putmem of 64K words in nibble and byte mode, normal and fast.
// A real printer port moves well under a million words per second, so the
// software should stay above that.
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kWords = 65536;
constexpr uint32_t kAddress = 0x010000; // external memory
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

// Best of a few rounds, in words per second.
template <typename F>
double words_per_second(F transfer)
{
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Clock::now();
        if (transfer() != common::NO_ERR) {
            std::printf("transfer failed\n");
            return 0;
        }
        const std::chrono::duration<double> dt = Clock::now() - t0;
        best = std::max(best, kWords / dt.count());
    }
    return best;
}

// Port accesses per second with no protocol around them: the board's own cost.
double board_accesses_per_second(vboard::Board& board)
{
    constexpr int kAccesses = 4000000;
    const auto t0 = Clock::now();
    unsigned sink = 0;
    for (int i = 0; i < kAccesses; ++i)
        sink += vboard::port_in(board, 1);
    const std::chrono::duration<double> dt = Clock::now() - t0;
    if (sink == 1)
        std::printf(" ");
    return kAccesses / dt.count();
}

} // namespace

int main()
{
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    vboard::use_board(*board);

    std::vector<uint32_t> out(kWords), in(kWords);
    for (uint32_t i = 0; i < kWords; ++i)
        out[i] = i * 0x9E3779B9u;

    std::printf("link bench: %u words per transfer, best of %d\n", kWords, kRounds);
    bool all_fast_enough = true;
    for (int byte_mode : {0, 1}) {
        common::BW_force = byte_mode ? 8 : 4;
        if (common::get_buswidth() != common::NO_ERR || common::set_buswidth() != common::NO_ERR) {
            std::printf("sizing the link failed\n");
            return 1;
        }
        for (int fast : {0, 1}) {
            common::FAST_FLAG = fast;
            const double put = words_per_second(
                [&] { return common::putmem(kAddress, kWords, out.data()); });
            const double get = words_per_second(
                [&] { return common::getmem(kAddress, kWords, in.data()); });
            if (in != out) {
                std::printf("words read back differ\n");
                return 1;
            }
            std::printf("%-6s %-6s putmem %6.2f M words/s   getmem %6.2f M words/s\n",
                        byte_mode ? "byte" : "nibble", fast ? "FAST" : "normal", put / 1e6,
                        get / 1e6);
            all_fast_enough = all_fast_enough && put >= 1e6 && get >= 1e6;
        }
    }
    std::printf("board alone: %.1f M status reads/s\n", board_accesses_per_second(*board) / 1e6);
    std::printf("target 1 M words/s: %s\n", all_fast_enough ? "met" : "NOT met");
    return 0;
}
