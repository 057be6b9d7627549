// Frame cycles per second of KAV_OSC's loop on a private virtual board with
// headless graphics: the handshake, the model's frames and the drawing
// together, with the board's pacing off. It should stay far above a
// screen's refresh rate. (Paced, as a user runs it: bench_instruments.)
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "KAV5APPS/scope_program.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main()
{
    using Clock = std::chrono::steady_clock;
    // The kernels and the stand-in are beside the programs in the build.
    std::filesystem::current_path(std::filesystem::path(KAV_BINARY_DIR) / "KAV5APPS");
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::set_model_pacing(*board, false); // the loop's own speed, not the converter's
    vboard::start_kernel(*board);
    vboard::use_board(*board);
    common::DEBUG_CTXT = vboard::kContextAddress;
    platform::console_use_headless();
    platform::graphics_use_headless("");
    scope::reset_scope_program();
    // One poll for a key per frame cycle: Q comes after about this many.
    constexpr int kCycles = 3000;
    platform::headless_push_key_after(kCycles, 0x1000);
    char name[] = "kav_osc";
    char* argv[] = {name, nullptr};
    const auto start = Clock::now();
    const int status = scope::scope_main(1, argv);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const auto frames = static_cast<unsigned long long>(vboard::model_jobs(*board));
    std::printf("KAV_OSC: %llu frames in %.3f s, %.0f frame cycles per second (status %d)\n", frames, s,
                static_cast<double>(frames) / s, status);
    return 0;
}
