// The whole platform layer back to what a program finds at start-up, for
// tests: no port backend chosen, no link transaction held, no graphics
// open, and the headless console of the given height, blank, with no key
// script and an empty key queue.
#pragma once

namespace platform {

void reset_platform(int terminal_rows = 25);

} // namespace platform
