// Host-time cost of a headless frame as the frames folder fills: frames pile
// up there run after run, so a frame written into a folder that holds
// 50 000 files should cost what it costs in an empty one (within 1.5x).
// Each frame is a key taken while graphics are open, as in a scripted run;
// the folder is read once, when graphics open, which is timed apart.
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFullFolder = 50000;
constexpr int kFrames = 200;
constexpr int kRounds = 5;

struct Cost {
    double open_us = 0;  // opening graphics, the folder read
    double frame_us = 0; // a frame, best round
};

// A light picture, as an instrument's frame between traces: the cheaper
// the frame, the more the folder's share of its cost shows.
void draw_picture()
{
    setcolor(14);
    line(0, 0, 639, 0);
    line(0, 349, 639, 349);
    outtextxy(8, 8, "headless frames");
}

Cost frame_cost(const std::string& folder)
{
    Cost cost;
    reset_graphics();
    graphics_use_headless(folder);
    const auto t0 = Clock::now();
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    cost.open_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (graphresult() != grOk) {
        std::fprintf(stderr, "graphics do not open in %s\n", folder.c_str());
        return cost;
    }
    draw_picture();
    cost.frame_us = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            headless_push_key(0x1E61);
            bioskey(0); // writes the frame the key arrived on
        }
        const std::chrono::duration<double, std::micro> dt = Clock::now() - start;
        cost.frame_us = std::min(cost.frame_us, dt.count() / kFrames);
    }
    closegraph();
    reset_graphics();
    return cost;
}

// The folder of a long scripted session: earlier runs' frames.
bool fill(const std::filesystem::path& folder, int files)
{
    char name[32];
    for (int n = 1; n <= files; ++n) {
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

} // namespace

int main()
{
    test_files::TempFolder empty("kav5-frames-bench-");
    test_files::TempFolder full("kav5-frames-bench-");
    if (empty.path.empty() || full.path.empty() || !fill(full.path, kFullFolder)) {
        std::perror("frames folder");
        return 1;
    }
    console_use_headless(25);
    const Cost in_empty = frame_cost(empty.path.string());
    const Cost in_full = frame_cost(full.path.string());
    std::printf("headless frame, 640x350, empty folder:          %8.1f us (opening %8.1f us)\n",
                in_empty.frame_us, in_empty.open_us);
    std::printf("headless frame, 640x350, folder of %d files: %8.1f us (opening %8.1f us)\n", kFullFolder,
                in_full.frame_us, in_full.open_us);
    std::printf("full folder against empty:                      %8.2fx (target: within 1.5x)\n",
                in_full.frame_us / in_empty.frame_us);
    return 0;
}
