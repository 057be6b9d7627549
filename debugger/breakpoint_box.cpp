// The box that lists the breakpoint table (DB, F6), one column above the
// key bar, two once the entries would reach above the screen.
#include "debugger/breakpoints.h"

#include "debugger/globals.h"

#include "COMMON/textwin.h"
#include "platform/console.h"

#include <cstdio>

namespace debugger {

using common::MSGS;

namespace {

constexpr int BOX_X = 30;
constexpr int BOX_BOTTOM = 23;     // the frame's last row
constexpr int BOX_ONE_COLUMN = 21; // entries that fit above it in one column
constexpr int ENTRY_CELLS = 14;

} // namespace

MSGS Show_Breakpoints()
{
    if (BP_Count == 0)
        return common::NO_ERR;
    // Beyond 21 entries a single column would start above the screen: the
    // box then lists them in two columns, top to bottom, left to right.
    const int columns = BP_Count > BOX_ONE_COLUMN ? 2 : 1;
    const int rows = (BP_Count + columns - 1) / columns;
    common::WINDOW* win = common::KAVCreateWindow(BOX_X, BOX_BOTTOM - 1 - rows, columns * ENTRY_CELLS + 2,
                                                  rows + 2, " BREAKPOINTS ", common::FRAME_DOUBLE, 7, 7);
    common::OpenWindow(win);
    common::EnableWindow(win);
    for (int i = 0; i < BP_Count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "  %02d : %06lx", i + 1,
                      static_cast<unsigned long>(BP_Table[static_cast<std::size_t>(i)].addr));
        common::PutString(win->x + (i / rows) * ENTRY_CELLS, win->y + i % rows, ENTRY_CELLS, text,
                          static_cast<char>(win->tattr), 3);
    }
    platform::key_wait_pending();
    platform::bioskey(0);
    common::DisableWindow(win);
    common::CloseWindow(win);
    common::EraseWindow(win);
    return common::NO_ERR;
}

} // namespace debugger
