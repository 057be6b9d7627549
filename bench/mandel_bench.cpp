// Time of MANDEL5X's first picture (the window -2.0..1.2 by 1.2..-1.2 at
// 1024 iterations) drawn by the program's own code on a private virtual
// board with headless graphics: 121 requests, 121 band reads of 640 words,
// 120 blits; the target is under 2 s. Then, for the breakdown, the model
// alone over the same 121 bands, requested and read register by register,
// at 1024 and 8192 iterations.
#include "KAV5APPS/mandel5x.h"
#include "vboard/models.h"
#include "vboard/vboard_testing.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "support/vboard_host.h"
#include "vboard/port_backend.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock from `start` to now, as a double.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Picture requests (eight words from 9 on) and band reads (the kernel's
// GETMEM of 640 words) among the words the host sent.
void count_traffic(const std::vector<uint8_t>& bytes, int* requests, int* reads)
{
    // Packs the logged bytes four at a time, little-endian, into words; for example, the bytes 09
    // 00 00 00 give the word 9. One to three trailing bytes that do not fill a word are dropped.
    std::vector<uint32_t> w;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        w.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
    *requests = *reads = 0;
    // Matching skips the whole matched group: a request skips eight words and a read skips four. A
    // payload word that happens to equal 9 or CMD_GETMEM is then not counted a second time. Any
    // word that matches neither pattern advances the scan by one.
    for (std::size_t i = 0; i < w.size();) {
        if (w[i] == 9 && i + 8 <= w.size()) {
            ++*requests;
            i += 8;
        } else if (w[i] == common::CMD_GETMEM && i + 4 <= w.size() && w[i + 1] == 640) {
            ++*reads;
            i += 4;
        } else {
            ++i;
        }
    }
}

// The startup, kernel, link, multiplex, port, console, graphics and mandel5x state is reset before
// a fresh board is made. The run then starts from the same clean state as a new program.
int whole_picture()
{
    using namespace common;
    reset_startup();
    reset_kernel();
    reset_link();
    platform::reset_multiplex();
    platform::reset_portio();
    platform::console_use_headless();
    platform::reset_graphics();
    platform::graphics_use_headless("");
    mandel5x::reset_mandel5x();
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    vboard::use_board(*board);
    DEBUG_CTXT = vboard::kContextAddress;
    const std::string target = std::string(KAV_BINARY_DIR) + "/KAV5APPS/MANDEL.KAV";
    // Evaluation short-circuits, so the first step that fails stops the chain and the bench
    // returns 1.
    if (get_buswidth() != NO_ERR || HALT_CPU() != NO_ERR || Load_File(target.c_str(), LOAD) != NO_ERR ||
        RUN_CPU() != NO_ERR) {
        std::fprintf(stderr, "cannot start %s on the virtual board\n", target.c_str());
        return 1;
    }
    mandel5x::Init_Svga();
    mandel5x::Pal_Up();
    // The byte log is cleared and words_moved is noted only after the SVGA and palette setup. The
    // counts and the time then cover Draw_Picture alone.
    vboard::byte_log_clear(*board);
    const uint64_t words = board->words_moved;
    const auto start = Clock::now();
    const MSGS rc = mandel5x::Draw_Picture();
    const double s = seconds_since(start);
    if (rc != NO_ERR) {
        // A null string from Error_Strg is printed as an empty string.
        std::fprintf(stderr, "the picture failed: %s\n", Error_Strg(rc) ? Error_Strg(rc) : "");
        return 1;
    }
    int requests = 0, reads = 0;
    count_traffic(vboard::byte_log(*board), &requests, &reads);
    // Each read is 640 words, so 121 reads report 77 440 words.
    std::printf("first picture, 1024 iterations, host and board: %.3f s (target under 2 s); "
                "%d requests, %d words read, %llu words over the link\n",
                s, requests, reads * 640, static_cast<unsigned long long>(board->words_moved - words));
    platform::closegraph();
    platform::reset_graphics();
    platform::reset_portio();
    return 0;
}

void model_alone(uint32_t iterations)
{
    // The model is attached straight to a running board with no program loaded, and the host
    // drives its registers itself.
    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    vboard::attach_model(*board, vboard::ModelId::Mandel);
    board->run = vboard::RunState::Running;
    vboard_test::Host host{*board};
    host.max_wait = 100000;
    const auto start = Clock::now();
    std::vector<uint32_t> band;
    for (int b = 0; b < 121; ++b) {
        // Each band steps y by 4 × 0.005 = 0.02: band 0 starts at 1.2 and band 120 at 1.2 − 2.4 =
        // −1.2.
        const float y = 1.2f - 0.005f * 4 * static_cast<float>(b);
        // From x = −2.0 at a step of 0.005, the 640 columns of a band reach −2.0 + 3.2 = 1.2,
        // which is the same window as the first picture.
        host.send_all({9, common::ieee2dsp(-2.0f), common::ieee2dsp(y), common::ieee2dsp(0.005f),
                       common::ieee2dsp(-0.005f), 640, 4, iterations});
        host.getmem(vboard::kMandelBand, 640, band); // its first byte waits for the band
    }
    const double s = seconds_since(start);
    std::printf("model alone, %u iterations: 121 bands in %.3f s (%.2f ms per band), %llu bands done\n",
                iterations, s, s * 1000 / 121, static_cast<unsigned long long>(vboard::model_jobs(*board)));
}

} // namespace

int main()
{
    // If the whole picture fails, the model-alone runs are skipped.
    if (whole_picture() != 0)
        return 1;
    for (uint32_t iterations : {1024u, 8192u})
        model_alone(iterations);
    return 0;
}
