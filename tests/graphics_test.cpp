// Tests of the graphics layer: drawing into the frame buffer (lines in copy
// and XOR, exact clipping, the dotted style, bars, clearing, the trigger
// lamp, text, pixels), the font table, modes and their errors, the colour
// registers, headless PNG frames read back with libpng and the backend
// choice from the environment. The SDL window: graphics_window_test.cpp.
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"

#include "file_text.h"
#include "platform/program_end.h"
#include "png_frame.h"
#include "support/full_disk.h"
#include "support/processes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace platform;
using Pixels = std::set<std::pair<int, int>>;
namespace fs = std::filesystem;

namespace {

const FrameBuffer& fb() { return graph_frame_buffer(); }

uint8_t px(int x, int y) { return fb().pixels[static_cast<size_t>(y) * fb().width + x]; }

// Every non-zero pixel of the screen, as absolute coordinates.
std::set<std::pair<int, int>> lit_pixels()
{
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < fb().height; ++y)
        for (int x = 0; x < fb().width; ++x)
            if (px(x, y))
                lit.emplace(x, y);
    return lit;
}

void open_ega()
{
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
}

int svga_detect() { return SVGA256_640x480; }

void open_svga()
{
    ASSERT_GE(installuserdriver("Svga256", svga_detect), 0);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
}

struct ScratchDir : test_files::TempFolder {
    ScratchDir() : TempFolder("kav5-graphics-") {}
};

class Graphics : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_graphics();
        graphics_use_headless("");
        open_ega();
    }
    void TearDown() override { reset_graphics(); }
};

// The pixels of Bresenham's line, step by step with no clipping shortcut:
// what the clipped drawing must show of it inside the rectangle.
std::set<std::pair<int, int>> reference_line(long x1, long y1, long x2, long y2, long l, long t, long r,
                                             long b)
{
    std::set<std::pair<int, int>> pts;
    const bool x_major = std::labs(x2 - x1) >= std::labs(y2 - y1);
    const long dmaj = x_major ? std::labs(x2 - x1) : std::labs(y2 - y1);
    const long dmin = x_major ? std::labs(y2 - y1) : std::labs(x2 - x1);
    const long sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    for (long i = 0; i <= dmaj; ++i) {
        const long m = dmaj ? (2 * i * dmin + dmaj) / (2 * dmaj) : 0;
        const long x = x1 + sx * (x_major ? i : m), y = y1 + sy * (x_major ? m : i);
        if (x >= l && x <= r && y >= t && y <= b)
            pts.emplace(static_cast<int>(x), static_cast<int>(y));
    }
    return pts;
}

TEST_F(Graphics, OpeningGivesTheWholeScreenInTheHighestColour)
{
    EXPECT_EQ(fb().width, 640);
    EXPECT_EQ(fb().height, 350);
    EXPECT_EQ(fb().colours, 16);
    EXPECT_EQ(getcolor(), 15);
    line(0, 0, 639, 349); // whole screen, copy, solid
    EXPECT_EQ(px(0, 0), 15);
    EXPECT_EQ(px(639, 349), 15);
    bar(10, 10, 11, 11); // solid fill in colour 15
    EXPECT_EQ(px(11, 11), 15);
    EXPECT_EQ(video_memory(), nullptr); // direct access only in 256 colours
}

TEST_F(Graphics, LinesInCopyModeTable)
{
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        {5, 5, 8, 5, {{5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {8, 5, 5, 5, {{5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {3, 3, 3, 5, {{3, 3}, {3, 4}, {3, 5}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}}, // rounds half up at the middle
        {0, 0, 1, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}}}, // a trace segment
        {7, 7, 7, 7, {{7, 7}}},
    };
    for (const Case& c : cases) {
        cleardevice();
        line(c.x1, c.y1, c.x2, c.y2);
        const std::set<std::pair<int, int>> expected(c.pixels.begin(), c.pixels.end());
        EXPECT_EQ(lit_pixels(), expected)
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST_F(Graphics, XorLinesDrawnTwiceRestoreEveryPixel)
{
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            putpixel(x, y, x * 7 + y);
    const std::vector<uint8_t> before = fb().pixels;
    setviewport(81, 0, 601, 300, 1);
    setwritemode(XOR_PUT);
    setcolor(15);
    auto trace = [] {
        int prev = 150;
        for (int k = 0; k < 520; ++k) {
            const int y = (k % 7 == 0) ? -100000 + k : (k % 5 == 0 ? 100000 : 150 + (k * 37) % 200 - 100);
            line(2 * k, prev, 2 * k + 1, y);
            prev = y;
        }
    };
    trace();
    EXPECT_NE(fb().pixels, before);
    EXPECT_EQ(px(81, 150), before[150 * 640 + 81] ^ 15); // drawn in XOR, not copied
    trace();
    EXPECT_EQ(fb().pixels, before);
}

TEST_F(Graphics, LinesAreClippedExactlyAtEachViewportEdgeAndFromFarOutside)
{
    const int l = 100, t = 50, r = 199, b = 149;
    struct Case {
        long x1, y1, x2, y2; // relative to the viewport
    };
    const Case cases[] = {
        {-20, 10, 50, 30},            // across the left edge
        {50, 30, 130, 60},            // across the right edge
        {10, -30, 40, 60},            // across the top edge
        {60, 40, 70, 140},            // across the bottom edge
        {-50, -70, 150, 160},         // through two corners' sides
        {-300, 20, 400, 20},          // horizontal, both ends outside
        {30, -5000, 30, 5000},        // vertical, far outside
        {40, 50, 41, -100000},        // the scope's trace asking for y near -100000
        {40, 50, 41, 100000},
        {-100000, -99999, 100000, 100001}, // far diagonal, nearly 45 degrees
        {-70000, 30, 90000, 61},      // long and shallow
        {120, 10, 300, 90},           // wholly outside
        {0, -10, 99, 20},             // shallow, in through the top edge
        {0, 80, 99, 110},             // shallow, out through the bottom edge
        {-10, 0, 20, 99},             // steep, in through the left edge
        {90, 99, 120, 0},             // steep, out through the right edge, upwards
    };
    setviewport(l, t, r, b, 1);
    for (const Case& c : cases) {
        cleardevice();
        line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(lit_pixels(), reference_line(c.x1 + l, c.y1 + t, c.x2 + l, c.y2 + t, l, t, r, b))
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
    // Without the clip flag only the screen limits the line.
    setviewport(l, t, r, b, 0);
    cleardevice();
    line(-20, 10, 50, 30);
    EXPECT_EQ(lit_pixels(), reference_line(80, 60, 150, 80, 0, 0, 639, 349));
}

TEST_F(Graphics, DottedLinesShowTwoPixelsOnTwoOff)
{
    setlinestyle(DOTTED_LINE, 0, NORM_WIDTH);
    line(0, 0, 9, 0);
    std::string row;
    for (int x = 0; x < 12; ++x)
        row += px(x, 0) ? '#' : '.';
    EXPECT_EQ(row, "##..##..##..");
    // The pattern counts from the line's start even where that is clipped.
    cleardevice();
    setviewport(3, 0, 639, 349, 1);
    line(-3, 5, 6, 5);
    row.clear();
    for (int x = 0; x < 12; ++x)
        row += px(x, 5) ? '#' : '.';
    EXPECT_EQ(row, "....##..##..");
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    line(0, 7, 3, 7);
    EXPECT_EQ(px(3, 7) && px(4, 7) && px(5, 7) && px(6, 7), true);
}

TEST_F(Graphics, BarsFillWithTheFillColourOrTheBackground)
{
    setviewport(10, 20, 100, 100, 1);
    setfillstyle(SOLID_FILL, 4);
    bar(5, 5, 8, 6);
    EXPECT_EQ(px(15, 25), 4);
    EXPECT_EQ(px(18, 26), 4);
    EXPECT_EQ(px(19, 26), 0);
    EXPECT_EQ(px(15, 27), 0);
    EXPECT_EQ(lit_pixels().size(), 8u);
    bar(88, 0, 200, 1); // clipped at the viewport's right edge (x 100)
    EXPECT_EQ(px(100, 20), 4);
    EXPECT_EQ(px(101, 20), 0);
    const size_t lit = lit_pixels().size();
    bar(95, 5, 300, 8);        // wholly right of the viewport
    bar(-40, -30, -2, -1);     // wholly above and left of it
    bar(-2000000000, 0, 2000000000, 0); // wider than any screen: one row of the viewport
    EXPECT_EQ(lit_pixels().size(), lit + 91 - 3); // row 20, less the 3 pixels lit there already
    setfillstyle(EMPTY_FILL, 4);
    bar(6, 5, 7, 6); // the background, whatever the colour
    EXPECT_EQ(px(15, 25), 4);
    EXPECT_EQ(px(16, 25), 0);
    EXPECT_EQ(px(17, 26), 0);
    EXPECT_EQ(px(18, 26), 4);
}

TEST_F(Graphics, ClearViewportClearsOnlyTheViewport)
{
    setfillstyle(SOLID_FILL, 2);
    bar(0, 0, 639, 349);
    setviewport(50, 60, 70, 80, 0); // even without clipping
    clearviewport();
    EXPECT_EQ(px(50, 60), 0);
    EXPECT_EQ(px(70, 80), 0);
    EXPECT_EQ(px(49, 60), 2);
    EXPECT_EQ(px(71, 80), 2);
    EXPECT_EQ(px(60, 59), 2);
    EXPECT_EQ(px(60, 81), 2);
    cleardevice();
    EXPECT_TRUE(lit_pixels().empty());
}

TEST_F(Graphics, TheTriggerLampIsARoundFilledDiscWithARim)
{
    // As the scope draws it: a full pie slice of radius 4 at (10,10) in the
    // graph area, filled and outlined in 12, then a circle in 4 as the rim.
    // In 640x350 the vertical radius is 3, so the lamp looks round.
    setviewport(81, 0, 601, 300, 1);
    setwritemode(XOR_PUT); // not used by pies and circles
    setfillstyle(SOLID_FILL, 12);
    setcolor(12);
    pieslice(10, 10, 0, 360, 4);
    setcolor(4);
    circle(10, 10, 4);
    const char* expected[] = {
        "...........",
        "...44444...",
        "..4ccccc4..",
        ".4ccccccc4.",
        ".4ccccccc4.",
        ".4ccccccc4.",
        "..4ccccc4..",
        "...44444...",
        "...........",
    };
    for (int row = 0; row < 9; ++row) {
        std::string got;
        for (int col = 0; col < 11; ++col) {
            const uint8_t c = px(81 + 5 + col, 6 + row);
            got += c == 0 ? '.' : c == 4 ? '4' : c == 12 ? 'c' : '?';
        }
        EXPECT_EQ(got, expected[row]) << "row " << 6 + row;
    }
    EXPECT_EQ(lit_pixels().size(), 51u); // nothing elsewhere
    // Lamp off: the same in colour 0 leaves nothing but the rim.
    setfillstyle(SOLID_FILL, 0);
    setcolor(0);
    pieslice(10, 10, 0, 360, 4);
    EXPECT_TRUE(lit_pixels().empty());
}

TEST_F(Graphics, HalfAPieSliceFillsOnlyItsAngles)
{
    // 256 colours: no aspect correction.
    reset_graphics();
    graphics_use_headless("");
    open_svga();
    setfillstyle(SOLID_FILL, 9);
    setcolor(7);
    pieslice(100, 100, 0, 180, 20); // the upper half
    EXPECT_EQ(px(100, 90), 9);
    EXPECT_EQ(px(100, 110), 0);
    EXPECT_EQ(px(100, 80), 7);  // arc at the top
    EXPECT_EQ(px(110, 100), 7); // radius along 0 degrees
    EXPECT_EQ(px(90, 100), 7);  // radius along 180 degrees
    // Huge discs cost their visible part only; radii past any screen are refused.
    cleardevice();
    setviewport(0, 0, 9, 9, 1);
    pieslice(16000, 5, 0, 360, 16383);
    EXPECT_EQ(lit_pixels().size(), 100u);
    cleardevice();
    circle(5, 5, 100000);
    pieslice(5, 5, 0, 360, -1);
    EXPECT_TRUE(lit_pixels().empty());
}

TEST_F(Graphics, TextIsClippedAtTheViewportEdgeAndLeavesItsBackground)
{
    setfillstyle(SOLID_FILL, 1);
    bar(0, 0, 100, 20);
    setviewport(0, 0, 80, 300, 1);
    setcolor(11);
    outtextxy(76, 2, "AB"); // 'A' row 3 is columns 0-6: x 76-82, the edge at 80
    EXPECT_EQ(px(76, 5), 11);
    EXPECT_EQ(px(80, 5), 11);
    EXPECT_EQ(px(81, 5), 1); // past the edge: untouched
    EXPECT_EQ(px(82, 5), 1);
    EXPECT_EQ(px(85, 5), 1); // 'B' lies wholly past it
    EXPECT_EQ(px(76, 2), 1); // unset glyph pixels keep what was there
    EXPECT_EQ(px(78, 2), 11);
    EXPECT_EQ(px(78, 9), 1); // row 7 of 'A' is empty
    // Erasing by writing the text again in colour 0, as the scope does.
    setcolor(0);
    outtextxy(76, 2, "AB");
    EXPECT_EQ(px(78, 2), 0);
    EXPECT_EQ(px(76, 2), 1);
}

TEST_F(Graphics, GlyphsMatchTheirBitmaps)
{
    struct Glyph {
        char c;
        const char* rows[8];
    };
    const Glyph glyphs[] = {
        {'A', {"..###...", ".##.##..", "##...##.", "#######.", "##...##.", "##...##.", "##...##.", "........"}},
        {'^', {"...#....", "..###...", ".##.##..", "##...##.", "........", "........", "........", "........"}},
        {'|', {"...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "........"}},
    };
    for (const Glyph& g : glyphs) {
        cleardevice();
        const char text[2] = {g.c, 0};
        outtextxy(20, 30, text);
        for (int row = 0; row < 8; ++row) {
            std::string got;
            for (int col = 0; col < 8; ++col)
                got += px(20 + col, 30 + row) ? '#' : '.';
            EXPECT_EQ(got, g.rows[row]) << "'" << g.c << "' row " << row;
        }
    }
}

TEST_F(Graphics, PutpixelAlwaysCopiesAndGetpixelReadsIt)
{
    setviewport(10, 10, 20, 20, 1);
    for (int mode : {COPY_PUT, XOR_PUT}) {
        setwritemode(mode);
        putpixel(3, 4, 9);
        EXPECT_EQ(getpixel(3, 4), 9u);
        putpixel(3, 4, 5);
        EXPECT_EQ(getpixel(3, 4), 5u) << "mode " << mode;
        EXPECT_EQ(px(13, 14), 5);
    }
    putpixel(11, 0, 3); // outside the viewport: clipped
    EXPECT_EQ(px(21, 10), 0);
    putpixel(2, 2, 0x1F); // colours beyond the mode's keep their low bits
    EXPECT_EQ(getpixel(2, 2), 15u);
    EXPECT_EQ(getpixel(-11, -11), 0u); // off the screen
}

TEST_F(Graphics, ColourRegistersTakeSixBitComponentsWidenedToEight)
{
    reset_graphics();
    graphics_use_headless("");
    open_svga();
    EXPECT_EQ(fb().width, 640);
    EXPECT_EQ(fb().height, 480);
    EXPECT_EQ(fb().colours, 256);
    EXPECT_EQ(getcolor(), 255);
    set_dac_register(5, 63, 32, 0);
    set_dac_register(255, 70, 1, 21); // above 63 counts as 63
    EXPECT_EQ(fb().palette[5].r, 255);
    EXPECT_EQ(fb().palette[5].g, 130);
    EXPECT_EQ(fb().palette[5].b, 0);
    EXPECT_EQ(fb().palette[255].r, 255);
    EXPECT_EQ(fb().palette[255].g, 4);
    EXPECT_EQ(fb().palette[255].b, 85);
    // The video memory is the frame buffer, 640 bytes a row.
    uint8_t* vm = video_memory();
    ASSERT_NE(vm, nullptr);
    vm[479 * 640 + 639] = 200;
    EXPECT_EQ(getpixel(639, 479), 200u);
    putpixel(1, 2, 77);
    EXPECT_EQ(vm[2 * 640 + 1], 77);
}

TEST(GraphicsModes, OpeningAndClosingLeaveNoStalePixels)
{
    reset_graphics();
    graphics_use_headless("");
    open_ega();
    setfillstyle(SOLID_FILL, 14);
    bar(0, 0, 639, 349);
    closegraph();
    EXPECT_EQ(fb().width, 0);
    EXPECT_TRUE(fb().pixels.empty());
    open_svga();
    EXPECT_TRUE(lit_pixels().empty());
    EXPECT_EQ(fb().palette[14].r, 255); // the standard colours, then black
    EXPECT_EQ(fb().palette[14].b, 85);
    EXPECT_EQ(fb().palette[100].r, 0);
    setfillstyle(SOLID_FILL, 14);
    bar(0, 0, 10, 10);
    set_dac_register(14, 0, 0, 0);
    closegraph();
    open_ega();
    EXPECT_TRUE(lit_pixels().empty());
    EXPECT_EQ(fb().palette[14].r, 255);
    closegraph();
    reset_graphics();
}

TEST(GraphicsModes, DriversModesAndArgumentsTable)
{
    reset_graphics();
    graphics_use_headless("");
    EXPECT_GE(registerbgidriver(EGAVGA_driver), 0);
    EXPECT_LT(registerbgidriver(nullptr), 0);
    EXPECT_EQ(graphresult(), grInvalidDriver);
    EXPECT_EQ(graphresult(), grOk); // reading the result clears it

    struct Case {
        int driver, mode, result;
    };
    const Case cases[] = {
        {EGA, 0, grInvalidMode},          // EGA low resolution is not offered
        {DETECT, 0, grNotDetected},       // no user driver yet
        {SVGA256_DRIVER, 2, grInvalidDriver}, // not installed yet
        {7, 0, grInvalidDriver},
    };
    for (const Case& c : cases) {
        int driver = c.driver, mode = c.mode;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), c.result) << c.driver << "/" << c.mode;
        EXPECT_EQ(driver, c.result);
        EXPECT_EQ(fb().width, 0);
    }
    EXPECT_EQ(installuserdriver("Vesa", svga_detect), grFileNotFound);
    EXPECT_EQ(installuserdriver("SVGA256", svga_detect), SVGA256_DRIVER); // names ignore case
    int driver = SVGA256_DRIVER, mode = 3;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grInvalidMode);
    driver = DETECT;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(driver, SVGA256_DRIVER);
    EXPECT_EQ(mode, SVGA256_640x480);
    // A viewport off the screen is refused and the old one kept.
    setviewport(0, 0, 640, 100, 1);
    EXPECT_EQ(graphresult(), grError);
    setviewport(10, 10, 5, 20, 1);
    EXPECT_EQ(graphresult(), grError);
    putpixel(639, 479, 1);
    EXPECT_EQ(getpixel(639, 479), 1u);
    for (int code : {grOk, grNoInitGraph, grNotDetected, grFileNotFound, grInvalidDriver, grInvalidMode, grError})
        EXPECT_STRNE(grapherrormsg(code), "") << code;
    reset_graphics();
}

// --- headless frames ----------------------------------------------------

// A headless frame read back; a failure where it is no indexed PNG.
png_frame::Indexed read_frame(const fs::path& path)
{
    png_frame::Indexed out;
    EXPECT_TRUE(png_frame::read_png(path, &out)) << "cannot read " << path << " as an indexed PNG";
    return out;
}

TEST(GraphicsHeadless, APngFrameHoldsTheFrameBufferAndPalette)
{
    ScratchDir dir;
    reset_graphics();
    graphics_use_headless(dir.path.string());
    open_svga();
    for (int i = 0; i < 256; ++i)
        set_dac_register(i, i / 4, 63 - i / 4, (i * 7) % 64);
    uint8_t* vm = video_memory();
    for (int i = 0; i < 640 * 480; ++i)
        vm[i] = static_cast<uint8_t>(i * 31 + i / 640);
    const FrameBuffer expected = fb();
    closegraph(); // writes the last frame
    const std::string path = last_frame_path();
    EXPECT_EQ(fs::path(path).filename(), "frame-000001.png");
    const png_frame::Indexed png = read_frame(path);
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);
    EXPECT_EQ(png.pixels, expected.pixels);
    EXPECT_EQ(png.palette.size(), 256u * 3);
    EXPECT_EQ(png.palette, png_frame::from_frame_buffer(expected).palette); // all 256 entries
    reset_graphics();
}

TEST(GraphicsHeadless, AFrameIsWrittenForEachKeyTakenAndAtClose)
{
    ScratchDir dir;
    std::FILE* old = std::fopen((dir.path / "frame-000007.png").c_str(), "w"); // an earlier run's
    std::fclose(old);
    console_use_headless(25);
    reset_graphics();
    graphics_use_headless(dir.path.string());
    open_ega();
    headless_push_key(0x1E61);
    headless_push_key(0x3B00);
    setcolor(2);
    line(0, 0, 10, 0);
    EXPECT_EQ(bioskey(0), 0x1E61);
    EXPECT_EQ(fs::path(last_frame_path()).filename(), "frame-000008.png");
    line(0, 1, 10, 1);
    EXPECT_EQ(getch(), 0); // an extended key: one key taken, one frame
    EXPECT_EQ(getch(), 0x3B);
    closegraph();
    EXPECT_EQ(fs::path(last_frame_path()).filename(), "frame-000010.png");
    const png_frame::Indexed first = read_frame(dir.path / "frame-000008.png");
    const png_frame::Indexed last = read_frame(dir.path / "frame-000010.png");
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 350);
    EXPECT_EQ(first.palette.size(), 16u * 3);
    EXPECT_EQ(first.pixels[0], 2);
    EXPECT_EQ(first.pixels[640], 0);
    EXPECT_EQ(last.pixels[640], 2);
    // Closed graphics write no more frames.
    headless_push_key(0x1E61);
    bioskey(0);
    EXPECT_FALSE(fs::exists(dir.path / "frame-000011.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 4);
    reset_graphics();
}

TEST(GraphicsHeadless, AKeysFrameShowsThePictureTheKeyArrivedOn)
{
    // The scope programs erase their trace when a key is waiting and read
    // the key after: its frame must show the trace. A closing that answers
    // the key (nothing drawn since it was taken) shows that picture too;
    // drawing after the key makes the closing frame the screen as it is.
    ScratchDir dir;
    console_use_headless(25);
    reset_graphics();
    graphics_use_headless(dir.path.string());
    struct Case {
        bool draw_after_key;
        uint8_t closing_pixel; // at (0,0)
    };
    for (const Case c : {Case{false, 15}, Case{true, 4}}) {
        SCOPED_TRACE(c.draw_after_key);
        open_ega();
        setwritemode(XOR_PUT);
        line(0, 0, 10, 0);              // the trace, colour 15
        headless_push_key(0x1071);
        ASSERT_EQ(kbhit(), 1);          // the key arrives on the trace
        line(0, 0, 10, 0);              // erased
        ASSERT_EQ(bioskey(0), 0x1071);
        if (c.draw_after_key) {
            setcolor(4);
            line(0, 0, 10, 0);
        }
        EXPECT_EQ(read_frame(last_frame_path()).pixels[0], 15);
        closegraph();
        EXPECT_EQ(read_frame(last_frame_path()).pixels[0], c.closing_pixel);
        EXPECT_EQ(read_frame(last_frame_path()).pixels[11], 0);
    }
    reset_graphics();
}

// A frame is written whole and put in place by a rename: a link planted at
// the frame's own name after the frames were counted is replaced by the
// frame, never written through.
TEST(GraphicsHeadless, ALinkPlantedAtAFramesNameIsNotWrittenThrough)
{
    ScratchDir dir;
    const fs::path victim = dir.path / "victim";
    test_files::write_file(victim, "precious");
    reset_graphics();
    graphics_use_headless(dir.path.string());
    open_ega();
    const fs::path frame = dir.path / "frame-000001.png";
    fs::create_symlink(victim, frame);
    closegraph();
    EXPECT_EQ(test_files::read_file(victim), "precious");
    ASSERT_EQ(last_frame_path(), frame.string());
    EXPECT_FALSE(fs::is_symlink(frame));
    EXPECT_EQ(read_frame(frame).width, 640);
    reset_graphics();
}

// A frame is written by its own name and replaces no file of another name:
// a file that differs from it only in letter case stays.
TEST(GraphicsHeadless, AFrameLeavesAFileOfAnotherCaseAlone)
{
    ScratchDir dir;
    test_files::write_file(dir.path / "frame-000006.png", "an earlier run's");
    test_files::write_file(dir.path / "FRAME-000007.PNG", "a user's");
    reset_graphics();
    graphics_use_headless(dir.path.string());
    open_ega();
    closegraph();
    EXPECT_EQ(last_frame_path(), (dir.path / "frame-000007.png").string());
    EXPECT_EQ(read_frame(dir.path / "frame-000007.png").width, 640);
    EXPECT_EQ(test_files::read_file(dir.path / "FRAME-000007.PNG"), "a user's");
    reset_graphics();
}

// Frames that writers killed on the way left half written go when the
// folder is opened for frames; a live writer's stays, and so do the
// temporaries of files that are no frames.
TEST(GraphicsHeadless, DeadWritersFramesGoWhenTheFolderIsOpened)
{
    ScratchDir dir;
    const std::string dead = std::to_string(test_processes::ended_process());
    const test_processes::LiveProcess live;
    ASSERT_GT(live.pid, 0);
    const std::string gone[] = {".frame-000003.png.kav5-temp." + dead + ".0a1b2c",
                                ".frame-1234567.png.kav5-temp." + dead + ".0a1b2c"};
    const std::string kept[] = {".frame-000003.png.kav5-temp." + std::to_string(live.pid) + ".0a1b2c",
                                ".notes.txt.kav5-temp." + dead + ".0a1b2c",
                                ".frame-3.png.kav5-temp." + dead + ".0a1b2c"};
    for (const std::string& name : gone)
        test_files::write_file(dir.path / name, "half");
    for (const std::string& name : kept)
        test_files::write_file(dir.path / name, "kept");
    reset_graphics();
    graphics_use_headless(dir.path.string());
    open_ega();
    for (const std::string& name : gone)
        EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir.path / name)) << name;
    closegraph();
    EXPECT_EQ(last_frame_path(), (dir.path / "frame-000001.png").string());
    reset_graphics();
}

// The frames are a headless program's output: the first that cannot be
// written whole (a file-size limit, as a full disk), a key's or the closing
// one, ends the program with status 1 and the reason on standard error,
// and leaves nothing of itself.
TEST(GraphicsHeadless, AFrameThatCannotBeWrittenEndsTheProgramWithTheReason)
{
    ScratchDir dir;
    for (const bool at_close : {false, true}) {
        SCOPED_TRACE(at_close ? "the closing frame" : "a key's frame");
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        const int status = full_disk::run_limited(100, [&] {
            ::dup2(err[1], 2);
            console_use_headless(25);
            reset_graphics();
            graphics_use_headless(dir.path.string());
            return run_program([&] {
                open_ega();
                if (at_close) {
                    closegraph();
                } else {
                    headless_push_key(0x1E61);
                    bioskey(0);
                }
                return 0;
            });
        });
        ::close(err[1]);
        char text[512] = {};
        const ssize_t n = ::read(err[0], text, sizeof text - 1);
        ::close(err[0]);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0),
                  "graphics: cannot write " + (dir.path / "frame-000001.png").string() +
                      ": File too large\n");
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

TEST(GraphicsHeadless, AFolderThatCannotTakeFramesFailsTheOpening)
{
    ScratchDir dir;
    reset_graphics();
    graphics_use_headless((dir.path / "missing").string());
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    const int result = graphresult();
    EXPECT_EQ(result, grFrameFolder);
    EXPECT_NE(std::string(grapherrormsg(result)).find("missing"), std::string::npos);
    EXPECT_EQ(fb().width, 0);
    reset_graphics();
}

// --- the backend from the environment ------------------------------------

class GraphicsEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"KAV5_GRAPHICS", "KAV5_CONSOLE", "KAV5_FRAMES", "KAV5_SCREEN"})
            unsetenv(v);
        reset_graphics();
    }
    void TearDown() override
    {
        reset_graphics();
        SetUp();
    }
};

TEST_F(GraphicsEnvironment, AnUnknownBackendFailsWithItsMessage)
{
    setenv("KAV5_GRAPHICS", "vga", 1);
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    const int result = graphresult();
    EXPECT_EQ(result, grUnknownBackend);
    EXPECT_LT(result, 0);
    EXPECT_NE(std::string(grapherrormsg(result)).find("\"vga\""), std::string::npos) << grapherrormsg(result);
    EXPECT_EQ(fb().width, 0);
}

TEST_F(GraphicsEnvironment, HeadlessFramesGoWhereTheSettingsSay)
{
    ScratchDir dir;
    const std::string frames = (dir.path / "frames").string(), screens = (dir.path / "screens").string();
    fs::create_directory(frames);
    fs::create_directory(screens);
    struct Case {
        std::string graphics, console, frames, screen; // "" leaves the variable unset
        std::string folder;
    };
    const std::string screen_file = screens + "/screen.txt";
    const Case cases[] = {
        {"headless:" + frames, "", "", "", frames},
        {"", "script", frames, screen_file, frames},
        {"", "script", "", screen_file, screens},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::pair<const char*, const std::string*> vars[] = {
            {"KAV5_GRAPHICS", &c.graphics}, {"KAV5_CONSOLE", &c.console},
            {"KAV5_FRAMES", &c.frames}, {"KAV5_SCREEN", &c.screen}};
        for (const auto& [name, value] : vars)
            if (!value->empty())
                setenv(name, value->c_str(), 1);
        open_ega();
        closegraph();
        EXPECT_EQ(fs::path(last_frame_path()).parent_path(), fs::path(c.folder));
    }
}

} // namespace
