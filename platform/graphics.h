// BGI-style graphics for the instruments: EGA high resolution (640x350, 16
// colours) through the linked EGA/VGA driver, and 640x480 in 256 colours
// through the built-in user driver "Svga256". Everything is drawn into a
// frame buffer in memory; a backend shows it: an SDL2 window, whose keys
// then reach bioskey/kbhit/getch, or headless PNG frames written each time
// the program takes a key and at closegraph.
//
// The backend is chosen at the first opening by KAV5_GRAPHICS: "window"
// (the default) or "headless:FOLDER". Under KAV5_CONSOLE=script with
// KAV5_GRAPHICS unset, frames go headless into KAV5_FRAMES, else into the
// folder of KAV5_SCREEN, else into the current folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// --- drivers, modes, results ---------------------------------------------
constexpr int DETECT = 0;
constexpr int EGA = 3;
constexpr int EGAHI = 1;               // 640x350, 16 colours
constexpr int SVGA256_DRIVER = 10;     // the number installuserdriver answers
constexpr int SVGA256_640x480 = 2;     // the user driver's 640x480x256 mode

constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;      // graphics not open
constexpr int grNotDetected = -2;      // automatic detection found nothing
constexpr int grFileNotFound = -3;     // no such driver
constexpr int grInvalidDriver = -4;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;           // bad argument (viewport, style)
constexpr int grWindowFailed = -20;    // the window could not open (SDL's reason)
constexpr int grUnknownBackend = -21;  // KAV5_GRAPHICS names no backend
constexpr int grFrameFolder = -22;     // headless frames cannot go into the folder

// The linked EGA/VGA driver, for registerbgidriver.
void EGAVGA_driver();

// Registers a linked driver: EGAVGA_driver always succeeds (>= 0).
int registerbgidriver(void (*driver)());
// Installs a user driver by name; only "Svga256" exists (built in, no file
// is read). Answers its driver number, or grFileNotFound. At DETECT, the
// detection callback's answer is the mode to open.
int installuserdriver(const char* name, int (*detect)());
// Opens graphics: EGA with EGAHI, the user driver with its mode 2, or
// DETECT with the user driver installed. On success the drivers and modes
// are set and graphresult is grOk; on failure *graphdriver is the error.
// The whole screen is the viewport with clipping, the colour the mode's
// highest, copy mode, solid lines, solid fill in the highest colour.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();                     // the last error, then grOk again
const char* grapherrormsg(int errorcode);
void closegraph();                     // writes the last headless frame
void cleardevice();                    // whole screen to colour 0

// --- drawing: coordinates relative to the viewport ----------------------
constexpr int COPY_PUT = 0, XOR_PUT = 1;
constexpr int SOLID_LINE = 0, DOTTED_LINE = 1;
constexpr int NORM_WIDTH = 1;
constexpr int EMPTY_FILL = 0, SOLID_FILL = 1;

void setviewport(int left, int top, int right, int bottom, int clip); // invalid: grError
void clearviewport();                  // the viewport to colour 0
void setcolor(int color);
int getcolor();
void setwritemode(int mode);           // XOR applies to lines only
void setlinestyle(int linestyle, unsigned upattern, int thickness);
void line(int x1, int y1, int x2, int y2);
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);       // any pixel of the screen; 0 off screen
// The 8x8 font, top left at (x,y): only the glyphs' set pixels, in the
// current colour (writing a text again in colour 0 erases it).
void outtextxy(int x, int y, const char* text);
void setfillstyle(int pattern, int color); // EMPTY_FILL: colour 0
void bar(int left, int top, int right, int bottom);
// Angles in degrees counterclockwise from 3 o'clock. In 640x350 the
// vertical radius is scaled to the 4:3 screen, so circles look round.
void pieslice(int x, int y, int stangle, int endangle, int radius);
void circle(int x, int y, int radius);

// --- 256-colour mode ------------------------------------------------------
// One colour register from 6-bit components (above 63 counts as 63), as
// the BIOS video service sets it; widened to 8 bits as (v << 2) | (v >> 4).
void set_dac_register(int reg, int red, int green, int blue);
// The 640x480 pixels of the 256-colour mode, row by row, for direct reads
// and writes; nullptr unless that mode is open.
uint8_t* video_memory();

// --- inspection and backend choice (tests, benchmarks) --------------------
struct Rgb {
    uint8_t r, g, b;
};

struct FrameBuffer {
    int width = 0, height = 0;         // 0 while graphics are closed
    int colours = 0;                   // 16 or 256
    std::vector<uint8_t> pixels;       // colour indexes, row by row
    std::array<Rgb, 256> palette{};    // 8-bit components
};

const FrameBuffer& graph_frame_buffer();

// Backend for the next openings, instead of KAV5_GRAPHICS. Headless with an
// empty folder writes no files.
void graphics_use_headless(const std::string& folder);
void graphics_use_window();
// Frames are frame-NNNNNN.png, numbered on after the highest frame already
// in the folder; this is the path of the one written last ("" for none).
std::string last_frame_path();

// Closes graphics without writing a frame and forgets the backend choice,
// the installed user driver and the last error.
void reset_graphics();

} // namespace platform
