// The conio layer: text mode, window, cursor, attribute and the writing of
// characters into the cell memory, with wrapping and scrolling inside the
// current window as the DOS console library did.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Keeps an 80 x 50 cell memory and one state of window, cursor, attribute and mode, which the
// conio calls read and write through PtrScreen, with the cursor counted 1-based inside the window.
// The screen height comes from the backend lazily, on the first call that needs it (ensure_rows),
// so every call that checks against rows or the window bottom runs it first. Characters reach the
// cells through putch and place, which handle the control characters, wrap at the window's right
// edge and scroll the window at its bottom. reset_console brings all of it back to the start.
TEXTEL text_memory[SCREEN_ROWS_MAX][SCREEN_COLS];

// Window edges are 1-based and inclusive, in screen columns and rows; curx and cury count from the
// window's top-left cell.
struct ConState {
    int mode = C80;
    int rows = 25;
    int left = 1, top = 1, right = SCREEN_COLS, bottom = 25;
    int curx = 1, cury = 1; // relative to the window
    int attr = 7;
    int cursor = _NORMALCURSOR;
    bool rows_known = false; // screen height taken from the backend yet
};

ConState con;

// Mode -1 matches neither C80 nor BW80, so the rows follow the terminal: a 45-row terminal gives
// 43 rows and mode C4350. Runs once, until reset_console clears rows_known.
void ensure_rows()
{
    if (con.rows_known)
        return;
    con.rows_known = true;
    con.rows = detail::rows_for_mode(-1, detail::terminal_rows());
    con.mode = con.rows > 25 ? C4350 : C80;
    con.bottom = con.rows;
}

// Takes 0-based positions; every cell access is checked here, so a rectangle or window reaching
// past the 80 x 50 memory writes nothing outside it.
bool on_memory(int col0, int row0)
{
    return col0 >= 0 && col0 < SCREEN_COLS && row0 >= 0 && row0 < SCREEN_ROWS_MAX;
}

void fill_rect(int left, int top, int right, int bottom, uint8_t attr)
{
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (on_memory(c - 1, r - 1))
                PtrScreen[r - 1][c - 1] = TEXTEL{' ', attr};
}

// Each window row from top to bottom - 1 takes the row below it, inside the window's columns only;
// the freed bottom row is blanked in the current attribute.
void scroll_window_up()
{
    for (int r = con.top; r < con.bottom; ++r)
        for (int c = con.left; c <= con.right; ++c)
            if (on_memory(c - 1, r - 1) && on_memory(c - 1, r))
                PtrScreen[r - 1][c - 1] = PtrScreen[r][c - 1];
    fill_rect(con.left, con.bottom, con.right, con.bottom, static_cast<uint8_t>(con.attr));
}

// Below the window's bottom the cursor moves down; on the bottom row the window scrolls instead
// and the cursor keeps its row.
void line_feed()
{
    if (con.top + con.cury - 1 < con.bottom)
        ++con.cury;
    else
        scroll_window_up();
}

} // namespace

TEXTEL (*PtrScreen)[SCREEN_COLS] = text_memory;

namespace detail {

int rows_for_mode(int mode, int term_rows)
{
    if (mode == C80 || mode == BW80)
        return 25;
    if (term_rows >= 50)
        return 50;
    if (term_rows >= 43)
        return 43;
    return 25;
}

} // namespace detail

void reset_console()
{
    std::memset(text_memory, 0, sizeof text_memory);
    PtrScreen = text_memory;
    con = ConState{};
}

void textmode(int mode)
{
    // Run first so that a later first ensure_rows cannot overwrite the mode and rows chosen here.
    ensure_rows();
    if (mode != C80 && mode != BW80 && mode != C4350)
        mode = C80;
    con.mode = mode;
    con.rows = detail::rows_for_mode(mode, detail::terminal_rows());
    con.left = 1;
    con.top = 1;
    con.right = SCREEN_COLS;
    con.bottom = con.rows;
    con.attr = 7;
    std::memset(text_memory, 0, sizeof text_memory);
    // All 50 memory rows become blanks in attribute 7, whatever the mode's height.
    fill_rect(1, 1, SCREEN_COLS, SCREEN_ROWS_MAX, 7);
    con.curx = con.cury = 1;
}

void window(int left, int top, int right, int bottom)
{
    ensure_rows();
    // Checked against con.rows, which is why ensure_rows has to run first.
    if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > con.rows || left > right || top > bottom)
        return;
    con.left = left;
    con.top = top;
    con.right = right;
    con.bottom = bottom;
    con.curx = con.cury = 1;
}

void gotoxy(int x, int y)
{
    ensure_rows();
    // Bounds are the window's size: for a window from column 10 to 20, x may run from 1 to 11.
    if (x < 1 || y < 1 || x > con.right - con.left + 1 || y > con.bottom - con.top + 1)
        return;
    con.curx = x;
    con.cury = y;
}

int wherex() { return con.curx; }
int wherey() { return con.cury; }

void _setcursortype(int shape)
{
    if (shape == _NOCURSOR || shape == _SOLIDCURSOR || shape == _NORMALCURSOR)
        con.cursor = shape;
}

int cursor_shape() { return con.cursor; }

void textattr(int attr) { con.attr = attr & 0xFF; }
// Only the low nibble changes: attribute 0x1F with textcolor(4) becomes 0x14.
void textcolor(int color) { con.attr = (con.attr & 0xF0) | (color & 0x0F); }
void textbackground(int color) { con.attr = (con.attr & 0x0F) | ((color & 0x0F) << 4); }

void clrscr()
{
    ensure_rows();
    fill_rect(con.left, con.top, con.right, con.bottom, static_cast<uint8_t>(con.attr));
    con.curx = con.cury = 1;
}

void clreol()
{
    ensure_rows();
    int row = con.top + con.cury - 1;
    fill_rect(con.left + con.curx - 1, row, con.right, row, static_cast<uint8_t>(con.attr));
}

namespace {

// The character into the cell memory at the cursor, and the cursor moved.
void place(int c)
{
    uint8_t ch = static_cast<uint8_t>(c);
    switch (ch) {
    case '\r':
        con.curx = 1;
        return;
    case '\n':
        line_feed();
        return;
    case '\a':
        return;
    case '\b':
        if (con.curx > 1)
            --con.curx;
        return;
    default:
        break;
    }
    // Screen position, 1-based: window left 10 with curx 3 gives column 12.
    int col = con.left + con.curx - 1, row = con.top + con.cury - 1;
    if (on_memory(col - 1, row - 1))
        PtrScreen[row - 1][col - 1] = TEXTEL{ch, static_cast<uint8_t>(con.attr)};
    // At the right edge the cursor goes to column 1 of the next row, which may scroll the window.
    if (col < con.right) {
        ++con.curx;
        return;
    }
    con.curx = 1;
    line_feed();
}

} // namespace

void putch(int c)
{
    ensure_rows();
    // Taken before place moves the cursor, so that the detached echo learns the old and the new
    // position.
    const int col = con.left + con.curx - 1, row = con.top + con.cury - 1;
    place(c);
    if (detail::backend() == detail::Backend::detached)
        detail::detached_echo(c, col, row, con.left + con.curx - 1, con.top + con.cury - 1);
}

void cputs(const char* s)
{
    if (!s)
        return;
    for (; *s; ++s)
        putch(static_cast<uint8_t>(*s));
}

void cprintf(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer output is cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    cputs(text);
}

int gettext(int left, int top, int right, int bottom, void* dest)
{
    if (left > right || top > bottom || !dest)
        return 0;
    auto* out = static_cast<TEXTEL*>(dest);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, ++out)
            *out = on_memory(c - 1, r - 1) ? PtrScreen[r - 1][c - 1] : TEXTEL{' ', 7};
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void* src)
{
    if (left > right || top > bottom || !src)
        return 0;
    const auto* in = static_cast<const TEXTEL*>(src);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, ++in)
            if (on_memory(c - 1, r - 1))
                PtrScreen[r - 1][c - 1] = *in;
    return 1;
}

void gettextinfo(text_info* info)
{
    ensure_rows();
    info->winleft = con.left;
    info->wintop = con.top;
    info->winright = con.right;
    info->winbottom = con.bottom;
    info->attribute = con.attr;
    info->normattr = 7;
    info->currmode = con.mode;
    info->screenheight = con.rows;
    info->screenwidth = SCREEN_COLS;
    info->curx = con.curx;
    info->cury = con.cury;
}

int screen_height()
{
    ensure_rows();
    return con.rows;
}

std::string cgets_bounded(int max_chars)
{
    std::string line;
    detail::detached_line_input(true);
    for (;;) {
        int key = bioskey(0);
        int ch = char_of(static_cast<uint16_t>(key));
        if (ch == '\r' || ch == '\n')
            break;
        if (ch == '\b') {
            if (!line.empty()) {
                line.pop_back();
                putch('\b');
                putch(' ');
                putch('\b');
            }
            continue;
        }
        // Extended keys have character 0 and fall under ' ', so they are ignored, as are
        // characters past max_chars.
        if (ch < ' ' || static_cast<int>(line.size()) >= max_chars)
            continue;
        line.push_back(static_cast<char>(ch));
        putch(ch);
    }
    detail::detached_line_input(false);
    return line;
}

namespace detail {

// Where the cursor is on the screen (0-based), for the terminal backend.
void cursor_on_screen(int* col0, int* row0, int* shape, int* rows)
{
    ensure_rows();
    *col0 = con.left + con.curx - 2;
    *row0 = con.top + con.cury - 2;
    *shape = con.cursor;
    *rows = con.rows;
}

} // namespace detail

} // namespace platform
