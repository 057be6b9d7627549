// The 8x8 text font of the graphics layer: one glyph per code page 437
// character, eight rows of eight pixels, the leftmost pixel in bit 7.
// The table is generated at build time from a Debian console font.
#pragma once

#include <cstdint>

namespace platform::detail {

extern const uint8_t FONT_8X8[256][8];

} // namespace platform::detail
