// MANDEL5X's SVGA side: the 640x480 256-colour mode opened through the
// graphics layer's built-in user driver, the grey palettes, and the
// direct copies into the mode's linear video memory.
#include "KAV5APPS/mandel5x.h"

#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mandel5x {

int Svga_Detect()
{
    return 2; // 640x480 in 256 colours
}

void Init_Svga()
{
    common::console_print(" Installing Svga256\n");
    platform::installuserdriver("Svga256", Svga_Detect);
    int driver = platform::DETECT;
    int mode = 0;
    platform::initgraph(&driver, &mode, "");
    const int error = platform::graphresult();
    if (error != platform::grOk) {
        char text[200];
        std::snprintf(text, sizeof text, "Graphics error: %s\n", platform::grapherrormsg(error));
        common::console_print(text);
        finish(1);
    }
}

void Set_DAC(int reg, int green, int red, int blue)
{
    platform::set_dac_register(reg, std::min(red, 63), std::min(green, 63), std::min(blue, 63));
}

namespace {

// Four registers a grey level: the level, then one step up in green, red
// and blue, so that 256 registers make 64 levels with three tints between.
void grey_levels(bool rising)
{
    for (int s = 0; s < 64; ++s) {
        const int level = rising ? s : 63 - s;
        Set_DAC(4 * s, level, level, level);
        Set_DAC(4 * s + 1, level + 1, level, level);
        Set_DAC(4 * s + 2, level, level + 1, level);
        Set_DAC(4 * s + 3, level, level, level + 1);
    }
}

uint8_t* pixel(int x, int y)
{
    uint8_t* memory = platform::video_memory();
    if (!memory || x < 0 || x >= 640 || y < 0 || y >= 480)
        return nullptr;
    return memory + y * 640 + x;
}

} // namespace

void Pal_Up()
{
    grey_levels(true);
}

void Pal_Down()
{
    grey_levels(false);
}

void Blit_Rows(int x, int y, int width, int rows, const uint8_t* bytes)
{
    uint8_t* memory = platform::video_memory();
    if (!memory)
        return;
    // Rows lie one after the other in the linear buffer: one copy, cut at
    // the buffer's end.
    const long start = static_cast<long>(y) * 640 + x;
    const long count = std::min<long>(static_cast<long>(width) * rows, 640L * 480 - start);
    if (start < 0 || count <= 0)
        return;
    std::memcpy(memory + start, bytes, static_cast<std::size_t>(count));
}

int Fast_getpixel(int x, int y)
{
    const uint8_t* p = pixel(x, y);
    return p ? *p : 0;
}

void Fast_putpixel(int x, int y, int colour)
{
    if (uint8_t* p = pixel(x, y))
        *p = static_cast<uint8_t>(colour);
}

} // namespace mandel5x
