// Inside the graphics layer: the drawing state that the core keeps and
// the calls between the core and its two backends (SDL2 window, headless
// PNG frames).
#pragma once

#include "platform/console_backend.h"
#include "platform/graphics.h"

#include <string>

namespace platform::detail {

struct GraphState {
    bool open = false;
    FrameBuffer fb;
    int vp_left = 0, vp_top = 0, vp_right = 0, vp_bottom = 0; // absolute, inclusive
    bool clip = true;
    int color = 0;
    int write_mode = COPY_PUT;
    uint16_t line_pattern = 0xFFFF;    // bit 15 first, along the line from its start
    int fill_pattern = SOLID_FILL;
    int fill_color = 0;
};

GraphState& graph();

// Colour index as stored in the frame buffer of the open mode.
inline uint8_t graph_colour(int color)
{
    return static_cast<uint8_t>(color & (graph().fb.colours - 1));
}

// The drawing state of a freshly opened mode: blank screen, default palette.
void graph_reset_mode(int width, int height, int colours);

// Window backend (SDL2). Opening fails with SDL's reason.
bool window_open(std::string* why);
void window_close();

// Headless backend: checks the folder at opening (the first opening into a
// folder reads it, for the frames' numbers and then for dead writers'
// temporaries; no frame does), writes a frame as each key is taken and,
// with frames_write_closing, as graphics close.
bool frames_open(const std::string& folder, std::string* why);
void frames_write_closing();
void frames_close();
void frames_reset();

// An indexed PNG of the frame buffer at exactly `path`; false with the
// reason on failure.
bool write_png(const FrameBuffer& fb, const std::string& path, std::string* why);

} // namespace platform::detail
