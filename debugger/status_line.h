// The status line (last row inside the COMMAND window), the function-key
// bar on the bottom screen row, the history view above the status line,
// and the Alt test of the interactive windows.
#pragma once

namespace debugger {

// Shows text on the status row in attr (show 0: only clears the row). A
// text of 32 or more characters widens a 34-column COMMAND window to 80, one
// of 30 or fewer narrows an 80-column one back. attr 0x4F (an error) waits
// until a key is pending and leaves it there. keep_cursor 0 puts the cursor
// back; otherwise it stays just behind the text.
void Status_Line(const char* text, int attr, int show, int keep_cursor);

// Draws the key bar on the bottom screen row; each "#" toggles the colour
// between yellow and light grey and is not shown.
void Key_Bar(const char* text);

// Redraws the history rows of the COMMAND window, scrolled so that the
// slot Cmd_Index is shown and marked.
void Show_History();

// 1 when the shift flags have Alt (8) set: the windows tell Alt+C, Alt+D
// and Alt+M from the plain letters by it.
int Alt_Pressed();

} // namespace debugger
