// Host-time cost of the graphics layer on the frame buffer: the scope's
// 520-segment trace drawn and erased in XOR (with far-off points that the
// clipping must cut short), a 512-column spectrum update, a 2560-byte band
// copy into the 256-colour video memory, and one headless PNG frame. The
// first three run once per instrument frame and should take well under a
// millisecond.
#include "platform/graphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

// Best time of several rounds, in microseconds per call of fn.
template <class F>
double best_us(int rounds, int calls, F fn)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i)
            fn(i);
        const std::chrono::duration<double, std::micro> dt = Clock::now() - t0;
        best = std::min(best, dt.count() / calls);
    }
    return best;
}

void open_ega()
{
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
}

int svga_detect() { return SVGA256_640x480; }

void open_svga()
{
    installuserdriver("Svga256", svga_detect);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

double scope_trace()
{
    open_ega();
    setviewport(81, 0, 601, 300, 1);
    setwritemode(XOR_PUT);
    setcolor(15);
    std::vector<int> ys(520);
    for (int k = 0; k < 520; ++k) // a sine with every 50th point far off the screen
        ys[k] = k % 50 == 0 ? 100000 : 150 - static_cast<int>(120 * std::sin(k / 15.0));
    auto trace = [&] {
        int prev = ys[0];
        for (int k = 0; k < 520; ++k) {
            line(2 * k, prev, 2 * k + 1, ys[k]);
            prev = ys[k];
        }
    };
    const double us = best_us(5, 200, [&](int) {
        trace(); // draw
        trace(); // erase
    });
    closegraph();
    return us;
}

double spectrum_update()
{
    open_ega();
    setviewport(0, 0, 639, 340, 1);
    setwritemode(XOR_PUT);
    setcolor(15);
    std::vector<int> bar_top(512, 255);
    const double us = best_us(5, 200, [&](int frame) {
        for (int i = 0; i < 512; ++i) {
            const int v = static_cast<int>(60 + 50 * std::sin((i + frame * 7) / 23.0));
            const int t = 128 - v, b = bar_top[i];
            if (b < t)
                line(i, b + 1, i, t);
            else if (b > t)
                line(i, t + 1, i, b);
            bar_top[i] = t;
        }
    });
    closegraph();
    return us;
}

double band_copy()
{
    open_svga();
    std::vector<uint8_t> band(2560);
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<uint8_t>(i * 13);
    uint8_t* vm = video_memory();
    const double us = best_us(5, 2000, [&](int n) {
        const int row = (n % 120) * 4;
        std::memcpy(vm + static_cast<size_t>(row) * 640, band.data(), band.size());
    });
    closegraph();
    return us;
}

double png_frame(const std::string& folder)
{
    graphics_use_headless(folder);
    open_svga();
    uint8_t* vm = video_memory();
    for (int i = 0; i < 640 * 480; ++i)
        vm[i] = static_cast<uint8_t>((i % 640) ^ (i / 640));
    const auto t0 = Clock::now();
    closegraph(); // writes one frame
    const std::chrono::duration<double, std::micro> dt = Clock::now() - t0;
    graphics_use_headless("");
    return dt.count();
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kav5-graphics-bench-XXXXXX";
    const char* folder = mkdtemp(tmpl);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    graphics_use_headless("");
    std::printf("scope trace, 520 segments drawn and erased in XOR: %8.1f us\n", scope_trace());
    std::printf("spectrum update, 512 columns:                      %8.1f us\n", spectrum_update());
    std::printf("band copy, 2560 bytes into video memory:           %8.3f us\n", band_copy());
    std::printf("headless PNG frame, 640x480:                       %8.1f us\n", png_frame(folder));
    std::filesystem::remove_all(folder);
    return 0;
}
