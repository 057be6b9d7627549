// Where the graphics layer meets the keyboard: while graphics are open in a
// window, the window's keys replace the terminal's, and the graphics layer
// hears of each key as it reaches the program and as the program takes it
// (a headless frame then shows the picture of the key's arrival) and of
// each delay (the window is brought up to date).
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

// Called as each key reaches the program (kbhit or bioskey can see it),
// before the program takes it.
void set_key_arrived_hook(void (*hook)());

} // namespace platform
