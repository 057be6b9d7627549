// KAV_WAV's play loop against the virtual board's KAVWAV model: a 10-second
// 44.1 kHz 16-bit mono file played in byte and in nibble mode, on a board of
// the process's own and on one in a state file (as the program runs, one
// claim of the port per block). Played in byte mode it must take less than
// half its play time, so that the board is fed faster than it plays.
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "KAV5APPS/kav_wav.h"
#include "KAV5APPS/wav_blocks.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/portio.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 10;
constexpr uint32_t kFrames = kRate * kSeconds;

using Clock = std::chrono::steady_clock;

std::string u16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

void write_file(const fs::path& path)
{
    std::string data;
    data.reserve(kFrames * 2);
    for (uint32_t i = 0; i < kFrames; ++i)
        data += u16(static_cast<uint16_t>(i * 97));
    std::ofstream(path, std::ios::binary)
        << "RIFF" + u32(static_cast<uint32_t>(data.size()) + 36) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
               u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) +
               data;
}

// The link sized to the mode, the model attached and running, the file
// played once; the seconds it took, or a negative value on a failure.
double play(vboard::Board& board, int width)
{
    common::reset_link();
    common::reset_kernel();
    kav_wav::reset_kav_wav();
    common::TARGET = 0;
    common::DEBUG_CTXT = vboard::kContextAddress;
    common::BW_force = width;
    if (common::get_buswidth() != common::NO_ERR || common::set_buswidth() != common::NO_ERR)
        return -1;
    common::BW_force = -1;
    vboard::set_model_pacing(board, false); // the loop's own speed, not the converter's
    vboard::attach_model(board, vboard::ModelId::KavWav);
    board.run = vboard::RunState::Running;
    // As the run of KAVWAV leaves the context: the player looks there
    // before each block.
    vboard::poke(board, vboard::kContextAddress + vboard::kCtxPC, vboard::kStandInEntry);
    vboard::poke(board, vboard::kContextAddress + vboard::kCtxFreeRun, 1);
    kav_wav::Target_Started(vboard::kStandInEntry);
    const auto t0 = Clock::now();
    const common::MSGS rc = kav_wav::Play_Record("BENCH.WAV", 1);
    const std::chrono::duration<double> dt = Clock::now() - t0;
    const uint64_t blocks = vboard::wav_block_count(board);
    const uint64_t block = width == 8 ? 512 : 256;
    if (rc != common::NO_ERR || blocks != (kFrames + block - 1) / block + 2)
        return -1;
    return dt.count();
}

bool report(const char* board, const char* mode, double seconds, bool target)
{
    if (seconds < 0) {
        std::printf("%-10s %-7s play failed\n", board, mode);
        return false;
    }
    const bool met = !target || seconds < kSeconds / 2.0;
    std::printf("%-10s %-7s %6.3f s for %u s of sound: %10.0f samples/s%s\n", board, mode, seconds, kSeconds,
                kFrames / seconds, target ? (met ? "  (target < 5 s: met)" : "  (target < 5 s: MISSED)") : "");
    return met;
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kav_wav_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir);
    write_file(dir / "BENCH.WAV");
    platform::console_use_headless();
    bool met = true;

    {
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        met &= report("private", "byte", play(*board, 8), true);
        report("private", "nibble", play(*board, 4), false);
        platform::reset_portio();
    }
    {
        vboard::StateFile state;
        std::string error;
        if (!vboard::open_state_file(state, vboard::BoardKind::K51, (dir / "board.state").string(), error)) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        vboard::start_kernel(*state.board);
        vboard::use_resident_board(state);
        met &= report("state file", "byte", play(*state.board, 8), true);
        report("state file", "nibble", play(*state.board, 4), false);
        platform::reset_portio();
        vboard::close_state_file(state);
    }

    fs::current_path(old_cwd);
    fs::remove_all(dir);
    return met ? 0 : 1;
}
