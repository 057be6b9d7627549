// Host time per port-register access of the virtual board, measured over a
// large memory read in both reply modes, and over a large write into the
// external memory of a board kept in a state file, which grows its file a
// page at a time. The target is well under a microsecond per access.
#include "vboard/residency.h"
#include "vboard/vboard.h"

#include "support/vboard_host.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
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

    char folder[] = "/tmp/vboard_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    vboard::StateFile state;
    std::string error;
    if (!vboard::open_state_file(state, vboard::BoardKind::K51, std::string(folder) + "/board.state", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vboard::start_kernel(*state.board);
    vboard_test::Host host{*state.board};
    const std::vector<uint32_t> data(kWords, 0x5A5A5A5A);
    auto start = Clock::now();
    const bool kept = host.putmem(0x100000, data);
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    // Per word: four bytes of a data write and two control writes, and a poll.
    double accesses = (kWords + 4) * (4 * 3.0 + 1);
    std::printf("state file: %u words into %u new pages%s, %.1f ns per register access\n", kWords,
                kWords / vboard::kPageWords + 1, kept ? "" : " (refused)", ns / accesses);
    vboard::close_state_file(state);
    std::filesystem::remove_all(folder);
    return kept ? 0 : 1;
}
