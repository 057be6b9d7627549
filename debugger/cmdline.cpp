// The command-line editor in its simplest form: printable characters,
// Backspace and Enter, enough to type commands and leave the debugger.
#include "debugger/cmdline.h"

#include "debugger/globals.h"
#include "debugger/status_line.h"

#include "COMMON/textwin.h"
#include "platform/console.h"

#include <cstring>

namespace debugger {

namespace {

constexpr int SCAN_BACKSPACE = 0x0E;
constexpr int SCAN_ENTER = 0x1C;

void show_line(const char* line)
{
    Status_Line(line, ATTR_STATUS, 1, 0);
    platform::gotoxy(Win_Cmd->x + 1 + static_cast<int>(std::strlen(line)), Win_Cmd->y + Win_Cmd->h - 2);
}

// After Enter the history moves on; from the last slot it scrolls up.
void next_slot()
{
    if (Cmd_Index == CMD_SLOTS - 1) {
        std::memmove(Cmd_Buffer[0], Cmd_Buffer[1], sizeof Cmd_Buffer[0] * (CMD_SLOTS - 1));
        Cmd_Buffer[CMD_SLOTS - 1][0] = '\0';
    } else {
        ++Cmd_Index;
    }
}

} // namespace

common::MSGS Get_Command()
{
    common::EnableWindow(Win_Cmd);
    if (Cmd_Index < 0 || Cmd_Index >= CMD_SLOTS)
        Cmd_Index = Cmd_Index < 0 ? 0 : CMD_SLOTS - 1;
    char* line = Cmd_Buffer[Cmd_Index];
    copy_text(Status_Text, line[0] ? line : PROMPT_TEXT);
    Status_Line(Status_Text, ATTR_STATUS, 1, 1);
    Key_Bar(KEYBAR_CMD);
    for (;;) {
        platform::_setcursortype(platform::_SOLIDCURSOR);
        const int key = platform::bioskey(0);
        const int scan = (key >> 8) & 0xFF;
        const int ch = key & 0xFF;
        std::size_t len = std::strlen(line);
        if (scan == SCAN_ENTER)
            break;
        if (scan == SCAN_BACKSPACE) {
            if (len > 0)
                line[len - 1] = '\0';
        } else if (ch >= 0x20 && ch < 0x7F && len < CMD_LINE_MAX) {
            line[len] = static_cast<char>(ch);
            line[len + 1] = '\0';
        }
        Show_History();
        show_line(line);
    }
    copy_text(Last_Cmd, line);
    copy_text(Cmd_Text, line);
    next_slot();
    return common::NO_ERR;
}

} // namespace debugger
