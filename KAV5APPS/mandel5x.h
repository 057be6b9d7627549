// MANDEL5X's steps, for its two sources and its tests: the Mandelbrot set
// computed by the board one band of four rows at a time and shown in
// 640x480 with 256 grey levels, a box choosing the next picture.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace mandel5x {

struct Window {
    double xmin, xmax, ymin, ymax;
};

// The program's state, as at start-up.
struct MANDEL_VIEW {
    Window picture_window{-2.0, 1.2, -1.2, 1.2}; // the picture drawn or on screen
    Window box_window{-2.0, 1.2, -1.2, 1.2};     // the box, in picture coordinates
    int16_t corner_x = 100, corner_y = 100;      // the box's moving corner
    int16_t anchor_x = 200, anchor_y = 200;      // and its fixed one
    int32_t iterations = 1024;                   // sent with every request
    std::array<uint8_t, 2560> band{};            // four rows as read from the board
    unsigned ack_wait_ms = 60000;                // a band not acknowledged by then is lost
};

extern MANDEL_VIEW view;

void reset_mandel5x();

common::MSGS Mandel_Request(double x0, double y, double dx, double dy, int32_t columns,
                            int32_t rows, int32_t iterations);
// Asserts the strobe, waits for the band and reads it, holding the board
// throughout and serving no key: KEY_HIT, the band not read, when Q waits.
common::MSGS Read_Band();
// One whole picture of picture_window; a failure is the code to end with.
common::MSGS Draw_Picture();
void Draw_Box();
int Mandel_Keys();
void Mandel_Help();

// The SVGA mode and its palette (mandel_svga.cpp).
int Svga_Detect();
void Init_Svga();
void Set_DAC(int reg, int green, int red, int blue);
void Pal_Up();
void Pal_Down();
void Blit_Rows(int x, int y, int width, int rows, const uint8_t* bytes);
int Fast_getpixel(int x, int y);
void Fast_putpixel(int x, int y, int colour);

// Closes graphics and ends the program with the status.
[[noreturn]] void finish(int status);

int mandel5x_main(int argc, char** argv);

} // namespace mandel5x
