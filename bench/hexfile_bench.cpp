// Host-time cost of HEX images over the virtual board: the smart load and
// the boot of an image of 64K words in blocks of 10000, in words per second.
// The debugger's fast load through a cached image relies on the smart load
// being limited by the link, not by reading the file.
#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "support/temp_folder.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kWords = 65536;
constexpr uint32_t kBlock = 10000;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

std::string write_image(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "FILE2HEX\n0x00000008  Bus Width\n0x000010f8  Bus Control ws=7\n");
    std::fprintf(f, "0x00000001  Dummy Section size\n0x00010000  Dummy Start Address\n");
    std::fprintf(f, "0x00000000  Dummy Data\n");
    for (uint32_t first = 0; first < kWords; first += kBlock) {
        const uint32_t size = std::min(kBlock, kWords - first);
        std::fprintf(f, "0x%08x  Section Size\n0x%08x  Start Address '.data'\n", size,
                     0x10000 + first);
        for (uint32_t i = 0; i < size; ++i)
            std::fprintf(f, "0x%08x  \n", first + i);
    }
    std::fprintf(f, "0x00000000  Terminate Load\n");
    std::fclose(f);
    return path;
}

double words_per_second(const std::string& path, common::TASK task)
{
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto board = vboard::make_board(vboard::BoardKind::K51);
        if (task != common::BOOTHEX)
            vboard::start_kernel(*board);
        vboard::use_board(*board);
        const auto t0 = Clock::now();
        if (common::Load_Hex_File(path.c_str(), task) != common::NO_ERR) {
            std::printf("load failed\n");
            return 0;
        }
        const std::chrono::duration<double> dt = Clock::now() - t0;
        best = std::max(best, kWords / dt.count());
    }
    return best;
}

} // namespace

int main()
{
    const test_files::TempFolder folder("kav5-hexfile-bench-");
    if (folder.path.empty()) {
        std::perror("hexfile bench: a temporary folder");
        return 1;
    }
    const std::string path = write_image((folder.path / "BENCH.hex").string());
    std::printf("smart load: %.0f words/s\n", words_per_second(path, common::LOADHEX));
    std::printf("boot:       %.0f words/s\n", words_per_second(path, common::BOOTHEX));
    return 0;
}
