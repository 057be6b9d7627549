// The headless console as the tests, benchmarks and fuzz targets drive it:
// keys queued for the program, the delays it asked for, and the screen read
// back as cells or as text. Programs never include this header.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A key wait with no key queued, or 20 million polls in a row with no key
// queued, throws this, so that a test fails instead of hanging.
struct HeadlessKeyStarved : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Selects the headless backend and starts from a blank screen of the given
// terminal height, the initial console state and an empty key queue.
// Queued keys reach the program one at a time: the next one only once the
// program has taken the one before, as if typed when asked for.
void console_use_headless(int terminal_rows = 25);
void headless_push_key(uint16_t key, uint8_t shift = 0);
void headless_push_text(const std::string& text); // plain characters, one key each
// The key becomes available after the given number of further polls.
void headless_push_key_after(int polls, uint16_t key, uint8_t shift = 0);
int headless_keys_queued();
// The milliseconds of delay the program has asked for since the headless
// console started: the time a user would have waited (tests do not wait).
long headless_delayed_ms();
// Called whenever the program starts to wait for a key: lets a test look
// at the screen as the user would see it at that moment.
void headless_on_key_wait(std::function<void()> hook);
std::string headless_line(int row);   // the 80 character bytes of a row
std::vector<std::string> headless_lines(); // every row of the screen height
std::string screen_text_utf8();       // the screen as text, for messages

} // namespace platform
