// The platform layer's reset: after any use of the console, the keyboard,
// graphics and the link guard, reset_platform brings each module back to
// what a program finds at start-up.
#include "platform/reset.h"

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/key_hooks.h"
#include "platform/keys.h"
#include "platform/multiplex.h"
#include "platform/portio.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

int claims = 0;
int keys_heard = 0;
void hear_key() { ++keys_heard; }
uint8_t read_nothing(void*, uint16_t) { return 0xFF; }
void write_nothing(void*, uint16_t, uint8_t) {}
void count_claim(void*) { ++claims; }

// Whether a link transaction begun now claims the port (none is open).
std::string claims_port()
{
    platform::set_port_backend({read_nothing, write_nothing, nullptr, count_claim, nullptr});
    claims = 0;
    platform::mpx_begin_critical();
    platform::mpx_end_critical();
    return std::to_string(claims);
}

// Whether taking a key calls a hook (last: it takes a key).
std::string key_hook_called()
{
    platform::headless_push_key(platform::keyword::ENTER);
    keys_heard = 0;
    platform::bioskey(0);
    return std::to_string(keys_heard);
}

// What a program sees of the layer, by name.
std::map<std::string, std::string> snapshot()
{
    using namespace platform;
    return {
        {"column", std::to_string(wherex())},
        {"row", std::to_string(wherey())},
        {"cursor", std::to_string(cursor_shape())},
        {"line 6", headless_line(5)},
        {"keys queued", std::to_string(headless_keys_queued())},
        {"delayed", std::to_string(headless_delayed_ms())},
        {"key waiting", std::to_string(kbhit())},
        {"shift", std::to_string(bioskey(2))},
        {"graphics result", std::to_string(graphresult())},
        {"colour", std::to_string(getcolor())},
        {"port claimed", claims_port()},
        {"Ctrl+C a key", std::to_string(detail::term_ctrl_c_is_key())},
        {"key hook", key_hook_called()},
    };
}

void use_everything()
{
    using namespace platform;
    window(5, 5, 20, 10);
    gotoxy(3, 2);
    cputs("used");
    _setcursortype(_SOLIDCURSOR);
    headless_push_key(key_word(scan::F1), SHIFT_LEFT);
    headless_push_key(keyword::ENTER, SHIFT_CTRL);
    headless_push_key(keyword::ESC);
    getch(); // the first half of F1: its scan code waits for the next getch
    delay(50);
    graphics_use_headless("");
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    setcolor(5);
    setviewport(10, 10, 5, 5, 1); // refused: a graphics error to tell
    set_port_backend({read_nothing, write_nothing, nullptr, count_claim, nullptr});
    mpx_begin_critical(); // a transaction left open
    console_ctrl_c_as_key();
    set_key_taken_hook(hear_key);
}

TEST(PlatformReset, BringsEveryModuleBackToItsStart)
{
    platform::reset_platform();
    const auto fresh = snapshot();
    platform::reset_platform();
    use_everything();
    // Every value above is one that the use changed.
    const auto used = snapshot();
    for (const auto& [name, value] : fresh)
        EXPECT_NE(used.at(name), value) << name;

    platform::reset_platform();
    EXPECT_EQ(snapshot(), fresh);
    platform::reset_platform();
}

} // namespace
