// Host time of MANDEL's model for the 121 bands of the first picture (the
// window -2.0..1.2 by 1.2..-1.2 in steps of 0.005), requested and read
// register by register as the renderer does, at 1024 and 8192 iterations.
#include "vboard/models.h"

#include "COMMON/dspfloat.h"
#include "tests/vboard_host.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    using Clock = std::chrono::steady_clock;
    for (uint32_t iterations : {1024u, 8192u}) {
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard::attach_model(*board, vboard::ModelId::Mandel);
        board->run = vboard::RunState::Running;
        vboard_test::Host host{*board};
        host.max_wait = 100000;
        const auto start = Clock::now();
        std::vector<uint32_t> band;
        for (int b = 0; b < 121; ++b) {
            const float y = 1.2f - 0.005f * 4 * static_cast<float>(b);
            host.send_all({9, common::ieee2dsp(-2.0f), common::ieee2dsp(y), common::ieee2dsp(0.005f),
                           common::ieee2dsp(-0.005f), 640, 4, iterations});
            host.getmem(vboard::kMandelBand, 640, band); // its first byte waits for the band
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%u iterations: 121 bands in %.3f s (%.2f ms per band), %llu bands done\n", iterations, s,
                    s * 1000 / 121, static_cast<unsigned long long>(vboard::model_jobs(*board)));
    }
    return 0;
}
