// MANDEL5X: the Mandelbrot set on a 640x480 screen in 256 grey levels. The
// board does the arithmetic: one request per band of four rows (window
// origin, steps and iteration limit), then the band's 2560 colour bytes
// are read back and copied straight into video memory. The next band is
// asked for before the current one is shown, so that host and board work
// side by side. A dotted box moved with the cursor keys picks the next
// picture.
#include "KAV5APPS/mandel5x.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/graphics.h"
#include "platform/program_end.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

using namespace common;

namespace mandel5x {

MANDEL_VIEW view;

namespace {

namespace keys = platform::scan;

constexpr uint32_t kBandAddress = 0x809900;
constexpr uint32_t kBandWords = 640;
const char kTargetFile[] = "MANDEL.KAV";

[[noreturn]] void fatal(MSGS rc)
{
    platform::closegraph();
    char text[200];
    std::snprintf(text, sizeof text, "%s %s\n", kTargetFile, Error_Strg(rc) ? Error_Strg(rc) : "");
    console_print(text);
    finish(1);
}

void map_box()
{
    const Window& p = view.picture_window;
    Window& b = view.box_window;
    b.ymin = p.ymin + (480 - view.corner_y) / 480.0 * (p.ymax - p.ymin);
    b.ymax = p.ymin + (480 - view.anchor_y) / 480.0 * (p.ymax - p.ymin);
    if (b.ymax < b.ymin)
        std::swap(b.ymin, b.ymax);
    b.xmin = p.xmax - (640 - view.corner_x) / 640.0 * (p.xmax - p.xmin);
    b.xmax = p.xmax - (640 - view.anchor_x) / 640.0 * (p.xmax - p.xmin);
    if (b.xmax < b.xmin)
        std::swap(b.xmin, b.xmax);
}

void status_line()
{
    platform::setfillstyle(platform::EMPTY_FILL, 0);
    platform::bar(0, 0, 630, 10);
    char text[160];
    std::snprintf(text, sizeof text, " DX:%3.6lf %3.6lf Y:%3.6lf %3.6lf  %d %d %d %d  Iter:%ld",
                  view.box_window.xmin, view.box_window.xmax, view.box_window.ymin,
                  view.box_window.ymax, view.corner_x, view.anchor_x, view.corner_y,
                  view.anchor_y, static_cast<long>(view.iterations));
    platform::outtextxy(0, 0, text);
}

// Q leaves a clean terminal: neither the help page nor the driver's line
// stays on it once the picture is closed.
[[noreturn]] void quit()
{
    platform::closegraph();
    platform::clrscr();
    finish(0);
}

// Q is the key waiting, not taken.
bool quit_waiting()
{
    return platform::kbhit() && platform::scan_of(static_cast<uint16_t>(platform::bioskey(1))) == keys::Q;
}

// A band, with the board let go before a Q that ended its wait is served.
MSGS next_band()
{
    const MSGS rc = Read_Band();
    if (rc == KEY_HIT)
        Mandel_Keys(); // Q: the program ends
    return rc;
}

int16_t limit_corner(int value, int hi)
{
    if (value > hi)
        value = hi;
    if (value < 5)
        value = 5;
    return static_cast<int16_t>(value);
}

} // namespace

void reset_mandel5x()
{
    view = MANDEL_VIEW{};
}

MSGS Mandel_Request(double x0, double y, double dx, double dy, int32_t columns, int32_t rows,
                    int32_t iterations)
{
    const uint32_t words[8] = {
        9,
        ieee2dsp(static_cast<float>(x0)),
        ieee2dsp(static_cast<float>(y)),
        ieee2dsp(static_cast<float>(dx)),
        ieee2dsp(static_cast<float>(dy)),
        static_cast<uint32_t>(columns),
        static_cast<uint32_t>(rows),
        static_cast<uint32_t>(iterations),
    };
    // The request is one exchange with the target program: no other
    // program's words may come between its words.
    LinkGuard guard;
    for (uint32_t word : words) {
        const MSGS rc = xmit_long(word);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS Read_Band()
{
    // From the strobe to the band's last word the board is this program's:
    // another program's words would be taken while the target program holds
    // the strobe, and would release it.
    LinkGuard guard;
    HPI_STRB(0);
    // The board holds the acknowledge while it computes. No key is served
    // meanwhile, as its help page and key wait would keep the board from
    // every other program: Draw_Picture serves them between bands. Q alone
    // ends the wait, left waiting, so that a board that never finishes
    // does not keep the user from leaving; such a board counts as a lost
    // band once the bound has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(view.ack_wait_ms);
    for (unsigned polls = 0; !HPI_ACK(); ++polls) {
        if (quit_waiting())
            return KEY_HIT;
        if (polls % 1024 == 1023 && std::chrono::steady_clock::now() > deadline)
            return TIMEOUT;
    }
    uint32_t words[kBandWords];
    const MSGS rc = getmem(kBandAddress, kBandWords, words);
    if (rc != NO_ERR)
        return rc;
    for (uint32_t k = 0; k < kBandWords; ++k)
        for (uint32_t j = 0; j < 4; ++j)
            view.band[4 * k + j] = static_cast<uint8_t>(words[k] >> (8 * j));
    return NO_ERR;
}

MSGS Draw_Picture()
{
    const double x0 = view.picture_window.xmin;
    double y = view.picture_window.ymax;
    const double dx = (view.picture_window.xmax - view.picture_window.xmin) / 640.0;
    const double dy = (view.picture_window.ymin - view.picture_window.ymax) / 480.0;
    platform::cleardevice();
    MSGS rc = Mandel_Request(x0, y, dx, dy, 640, 4, view.iterations);
    if (rc == NO_ERR)
        rc = next_band();
    if (rc != NO_ERR)
        return rc;
    platform::cleardevice();
    int box_draws = 0;
    for (int r = 0; r < 480; r += 4) {
        if (r > 10)
            platform::outtextxy(1, 1, "(H)elp");
        y += 4 * dy;
        if (platform::kbhit())
            Mandel_Keys();
        if (r > view.corner_y && r > view.anchor_y && r % 16 == 0) {
            Draw_Box();
            ++box_draws;
        }
        rc = next_band();
        if (rc != NO_ERR)
            return rc;
        Blit_Rows(0, r, 640, 4, view.band.data());
        rc = Mandel_Request(x0, y, dx, dy, 640, 4, view.iterations);
        if (rc != NO_ERR)
            return rc;
    }
    // An even number of inversions left the box hidden: show it.
    if (box_draws % 2 == 0)
        Draw_Box();
    return NO_ERR;
}

void Draw_Box()
{
    const int x0 = std::min(view.corner_x, view.anchor_x), x1 = std::max(view.corner_x, view.anchor_x);
    const int y0 = std::min(view.corner_y, view.anchor_y), y1 = std::max(view.corner_y, view.anchor_y);
    for (int x = x0; x < x1; x += 2) {
        Fast_putpixel(x, view.corner_y, Fast_getpixel(x, view.corner_y) ^ 0xFF);
        Fast_putpixel(x, view.anchor_y, Fast_getpixel(x, view.anchor_y) ^ 0xFF);
    }
    for (int y = y0; y < y1; y += 2) {
        Fast_putpixel(view.corner_x, y, Fast_getpixel(view.corner_x, y) ^ 0xFF);
        Fast_putpixel(view.anchor_x, y, Fast_getpixel(view.anchor_x, y) ^ 0xFF);
    }
}

int Mandel_Keys()
{
    Draw_Box();
    const int scan = platform::scan_of(platform::bioskey(0));
    int result = 0;
    int cx = view.corner_x, cy = view.corner_y;
    switch (scan) {
    case keys::UP: cy -= 3; break;
    case keys::DOWN: cy += 3; break;
    case keys::LEFT: cx -= 4; break;
    case keys::RIGHT: cx += 4; break;
    case keys::HOME: cy -= 3, cx -= 4; break;
    case keys::PGUP: cy -= 3, cx += 4; break;
    case keys::END: cy += 3, cx -= 4; break;
    case keys::PGDN: cy += 3, cx += 4; break;
    case keys::Z:
        view.anchor_x = view.corner_x;
        view.anchor_y = view.corner_y;
        break;
    case keys::X:
        // A box without width or height would make a picture of one point
        // that no later box could leave: such an X is ignored.
        if (view.box_window.xmin != view.box_window.xmax &&
            view.box_window.ymin != view.box_window.ymax) {
            view.picture_window = view.box_window;
            result = 1;
        }
        break;
    case keys::H: Mandel_Help(); break;
    case keys::Q: quit();
    case keys::DIGIT_1: Pal_Up(); break;
    case keys::DIGIT_2: Pal_Down(); break;
    case keys::DIGIT_5: view.iterations = 256; break;
    case keys::DIGIT_6: view.iterations = 512; break;
    case keys::DIGIT_7: view.iterations = 1024; break;
    case keys::DIGIT_8: view.iterations = 2048; break;
    case keys::DIGIT_9: view.iterations = 4096; break;
    case keys::DIGIT_0: view.iterations = 8192; break;
    default: break;
    }
    view.corner_x = limit_corner(cx, 635);
    view.corner_y = limit_corner(cy, 475);
    Draw_Box();
    map_box();
    status_line();
    return result;
}

void Mandel_Help()
{
    platform::closegraph();
    platform::clrscr();
    static const char* const lines[] = {
        "MANDEL5x Commands", "-----------------",
        "Use the arrow keys to move the corners of the next draw box",
        "Z - Toggles the corners", "X - Executes the new box", "Q - Quit",
        "1 - Black to White palette", "2 - White to black palette",
        "5 - Iteration limit = 256", "6 - Iteration limit = 512", "7 - Iteration limit = 1024",
        "8 - Iteration limit = 2048", "9 - Iteration limit = 4096", "0 - Iteration limit = 8192",
        "", "Note: When the draw box limits are changed, sections of the",
        "      original or underlying box may not disappear.  Upon",
        "      exiting the help menu, previously drawn pixels will not", "      be redrawn", "",
        "Hit any key to continue",
    };
    for (const char* line : lines) {
        platform::cputs(line);
        platform::cputs("\r\n");
    }
    platform::bioskey(0);
    Init_Svga();
    Pal_Up();
}

void finish(int status)
{
    platform::closegraph();
    platform::console_shutdown();
    platform::end_program(status);
}

int mandel5x_main(int argc, char** argv)
{
    reset_mandel5x();
    set_command_line(argc, argv);
    (void)Scan_Command_line("MANDEL5X.EXE");
    (void)Detect_Windows();
    int status = 0;
    if (!kav5apps::Start_Program(1000, kTargetFile, &status))
        return status;
    Init_Svga();
    Pal_Up();
    view.picture_window = view.box_window;
    for (;;) {
        const MSGS rc = Draw_Picture();
        if (rc != NO_ERR)
            fatal(rc);
        while (true) {
            platform::key_wait_pending();
            if (Mandel_Keys() == 1)
                break;
        }
    }
}

} // namespace mandel5x
