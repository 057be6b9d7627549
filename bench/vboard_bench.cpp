// Host time per port-register access of the virtual board, measured over a
// large memory read in both reply modes. The target is well under a
// microsecond per access.
#include "vboard/vboard.h"

#include "tests/vboard_host.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kWords = 200000;
    for (bool bytes : {false, true}) {
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard_test::Host host{*board};
        if (bytes) {
            host.putmem(vboard::kSizeLoc, {3, static_cast<uint32_t>(-8)});
            host.set_byte_mode(true);
        }
        auto start = Clock::now();
        std::vector<uint32_t> data;
        host.getmem(0x000000, kWords, data);
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // Per word: one status poll, then per unit two control writes and a read.
        double accesses = kWords * (1.0 + (bytes ? 4 : 8) * 3.0);
        std::printf("%s mode: %u words, %.1f ns per register access\n", bytes ? "byte" : "nibble",
                    kWords, ns / accesses);
    }
    return 0;
}
