// A small program for a real terminal: shows a framed text window with the
// BIOS code of each key typed, then (after Enter) the manual in the paged
// viewer; Q leaves. The terminal test drives it under tmux and the script
// test under a key script; people can run it to see the console at work.
#include "COMMON/helptext.h"
#include "COMMON/textwin.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <cstdio>

namespace {

// The demo window: reachable from here however the program ends (a key
// script may run out while it is open), so that a leak checker does not
// count it.
common::WINDOW* win = nullptr;

int demo()
{
    using namespace common;
    Edit_Help_Msg("CONSOLE_DEMO", "", "");
    if (platform::console_detached()) {
        std::puts("console_demo: needs a terminal");
        return 1;
    }
    InitVideo();
    for (int row = 0; row < platform::screen_height(); ++row)
        PutnChar(0, row, 80, '\xB0', 0x17, 3);
    win = KAVCreateWindow(20, 8, 40, 8, " #D#emo window ", FRAME_SINGLE, 0x1F, 0x17);
    OpenWindow(win);
    EnableWindow(win);
    PutString(21, 9, 38, "Text windows on the terminal:", 0x1F, 3);
    PutString(21, 10, 38, "\xC9\xCD\xBB double, \xDA\xC4\xBF single, \xB0\xB1\xB2\xDB shades", 0x1E, 3);
    PutString(21, 12, 38, "Type keys; Enter shows the manual,", 0x1F, 3);
    PutString(21, 13, 38, "then Q quits.", 0x1F, 3);
    for (;;) {
        platform::key_wait_pending();
        int shift = platform::bioskey(2); // the flags that came with the waiting key
        int key = platform::bioskey(0);
        if (key == platform::keyword::ENTER)
            break;
        char line[40];
        std::snprintf(line, sizeof line, "Key 0x%04X shift %d   ", key, shift);
        PutString(21, 11, 38, line, 0x1A, 3);
    }
    CloseWindow(win);
    EraseWindow(win);

    MSGS r = View_Manual("CONSOLE_DEMO");
    if (platform::kbhit())
        platform::bioskey(0); // the Q the viewer left
    platform::textmode(platform::C80);
    platform::clrscr();
    platform::console_shutdown();
    const char* text = Error_Strg(r);
    std::printf("console_demo: done (%s)\n", r == NO_ERR ? "NO_ERR" : text ? text : "?");
    return 0;
}

} // namespace

int main()
{
    return platform::run_program(demo);
}
