// Where the graphics layer meets the keyboard: while graphics are open in a
// window, the window's keys replace the terminal's, and the graphics layer
// hears of each key the program takes (a headless frame is written then) and
// of each delay (the window is brought up to date).
#pragma once

#include "platform/console_backend.h"

namespace platform {

struct GraphicsKeyHooks {
    bool (*poll)(detail::KeyEvent* ev); // a key from the window, if one waits
    void (*wait)(detail::KeyEvent* ev); // blocks until the window gives a key
    void (*delay)(unsigned ms);         // a delay while the window is shown
};

// Installed while a graphics window is open; nullptr gives the keys back.
void set_graphics_key_hooks(const GraphicsKeyHooks* hooks);

// Called after every key the program takes, whatever its source.
void set_key_taken_hook(void (*hook)());

} // namespace platform
