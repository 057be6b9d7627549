// The status line, the key bar and the history view of the COMMAND window.
#include "debugger/status_line.h"

#include "debugger/globals.h"

#include "COMMON/textwin.h"
#include "platform/console.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace debugger {

namespace {

// fit_command_window acts only when Win_Cmd has exactly one of these widths, so a COMMAND window
// of any other width is never resized.
constexpr int NARROW_CMD = 34;
constexpr int WIDE_CMD = 80;

// Widening and narrowing follow the text's length; 31 keeps the width.
void fit_command_window(std::size_t length)
{
    common::WINDOW* w = Win_Cmd;
    // At width 34, a 40-character text grows the window to 80. At width 80, a 25-character text
    // narrows it to 34.
    if (w->w == NARROW_CMD && length >= 32) {
        // GrowWindow's result replaces Win_Cmd before Show_History runs, because the history is
        // laid out from Win_Cmd.
        Win_Cmd = common::GrowWindow(w->x, w->y, WIDE_CMD, w->h, w);
        Show_History();
    } else if (w->w == WIDE_CMD && length <= 30) {
        Win_Cmd = common::GrowWindow(w->x, w->y, NARROW_CMD, w->h, w);
        Show_History();
    }
}

int history_rows() { return common::screenmode == 0x40 ? 8 : 5; }

} // namespace

void Status_Line(const char* text, int attr, int show, int keep_cursor)
{
    if (!text)
        text = "";
    const int old_x = platform::wherex();
    const int old_y = platform::wherey();
    const std::size_t length = std::strlen(text);
    fit_command_window(length);
    // Win_Cmd is read only after the fit, which may have replaced it.
    const common::WINDOW* w = Win_Cmd;
    const int row = w->y + w->h - 3;
    // The whole row is blanked first, so a shorter text leaves nothing of the one before. With
    // show at 0 the row stays blank.
    common::PutnChar(w->x, row, w->w - 2, ' ', static_cast<char>(attr), 3);
    if (show)
        common::PutString(w->x, row, w->w - 2, text, static_cast<char>(attr), 0);
    // The cursor goes to the row below, just past the text's length, even when the text is not
    // shown.
    platform::gotoxy(w->x + 1 + static_cast<int>(length), w->y + w->h - 2);
    if (attr == ATTR_ERROR)
        platform::key_wait_pending();
    if (!keep_cursor)
        platform::gotoxy(old_x, old_y);
}

void Key_Bar(const char* text)
{
    const int old_x = platform::wherex();
    const int old_y = platform::wherey();
    platform::text_info info;
    platform::gettextinfo(&info);
    platform::gotoxy(1, info.screenheight);
    platform::textbackground(0);
    platform::cputs(std::string(78, ' ').c_str());
    platform::gotoxy(1, info.screenheight);
    bool highlight = false;
    // A '#' is never printed; each one switches the colour between 14 and 7. Characters before the
    // first '#' keep whatever colour was set before.
    for (const char* p = text; p && *p; ++p) {
        if (*p == '#') {
            highlight = !highlight;
            platform::textcolor(highlight ? 14 : 7);
        } else {
            platform::putch(static_cast<unsigned char>(*p));
        }
    }
    platform::gotoxy(old_x, old_y);
}

void Show_History()
{
    const int rows = history_rows();
    if (Cmd_Index < Hist_Top)
        Hist_Top = Cmd_Index;
    // Moving below the view scrolls it so that Cmd_Index becomes its last row. With 5 rows,
    // Cmd_Index 9 gives Hist_Top 5.
    if (Cmd_Index > Hist_Bottom) {
        Hist_Bottom = Cmd_Index;
        Hist_Top = Cmd_Index - rows + 1;
    }
    // The view never starts before slot 0 nor runs past slot 15.
    Hist_Top = std::clamp(Hist_Top, 0, CMD_SLOTS - rows);
    Hist_Bottom = Hist_Top + rows - 1;
    const common::WINDOW* w = Win_Cmd;
    for (int i = 0; i < rows; ++i) {
        const int slot = Hist_Top + i;
        // The view fills the rows directly above the status line, with its last slot next to it.
        const int row = w->y + w->h - 3 - rows + i;
        const bool current = slot == Cmd_Index;
        const char attr = static_cast<char>(current ? ATTR_HIST_CURRENT : ATTR_HIST_OTHER);
        common::PutnChar(w->x, row, 1, current ? '>' : ' ', attr, 3);
        common::PutnChar(w->x + 1, row, w->w - 3, ' ', attr, 3);
        common::PutString(w->x + 1, row, w->w - 3, Cmd_Buffer[slot], attr, 3);
    }
}

int Alt_Pressed() { return (platform::bioskey(2) & platform::SHIFT_ALT) ? 1 : 0; }

} // namespace debugger
